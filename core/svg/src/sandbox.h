#pragma once

// The client's side of the seam between the program and librsvg. A face's
// drawing is parsed and rasterised in a child process of our own (the
// rasteriser's server, raster_server.cpp) under a memory limit and a
// processor-time limit, and every request has a deadline (time_limits.h),
// which covers the wait for a free child too: a panic, a runaway or an
// exhausted memory in librsvg ends the child alone, and the request fails
// with an error value that says what happened. The next request gets a fresh
// child. A child that ends while idle (killed from outside) is let go at
// once, with the drawings it held.
//
// Up to kChildren children serve the threads that rasterise at once
// (preparation, restyling, the full-size background, a number part on the
// event-loop thread). Each starts when a request finds the others busy and
// then stays, idle between requests (an idle child holds 34 MB, most of it
// pages it shares with us): starting one costs 70 to 120 ms, and loading the
// font set for a drawing with text 100 to 300 ms more, which a number part on
// the event-loop thread would otherwise pay again and again while a
// restyling job keeps the first one busy. For the same reason a child lost
// in a request is replaced at once on a thread of its own, with the font set
// loaded: a number part that missed its short deadline would otherwise kill
// every fresh child before it could answer. A parsed drawing stays in the
// child that parsed it, so its requests go to that child. A child that has
// used half its processor time is retired before a request that finds it
// holding no drawing; a request in a hurry then has its replacement started
// in the background like any other.
//
// The program's own art (and everything in the fuzz builds) takes the same
// path to a server in this process instead.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messages.h"
#include "tickstone/joinable_threads.h"
#include "tickstone/svg/raster.h"
#include "tickstone/svg/time_limits.h"

namespace tickstone::platform {
class ChildProcess;
}

namespace tickstone::svg::detail {

struct Connection;

// A parsed drawing as the client knows it: the child that holds it and its
// number there.
struct TreeRef {
  std::shared_ptr<Connection> connection;
  std::uint64_t generation = 0;
  std::uint32_t tree = 0;
};

struct CallFailure {
  std::string message;
  // The child failed (it crashed, ran out of time or memory, or the
  // program is ending), or never got to the request, rather than the request
  // failing there.
  bool child_lost = false;
};

// Reads the fields of a successful reply; false when they do not read as a
// reply of ours.
using ReplyReader = std::function<bool(Source&)>;

class Sandbox {
public:
  // Faces: children of our own under limits (in this process in the fuzz
  // builds, which fuzz librsvg itself).
  static Sandbox& faces();
  // The program's own art: in this process.
  static Sandbox& own_art();

  // Sends the request to a child (the tree's own when a tree is given) and
  // reads a successful reply with `read_reply`, all by the deadline. A reply
  // that gives a new tree binds `made` to that child. A request allowed
  // less than kOwnChildStartDeadline takes only a child that runs, and has
  // one started in the background when none is idle. A request that finds no
  // child for it until the deadline fails with "Rasterising did not start
  // within {} s: " and why: "the rasteriser was busy with other drawings",
  // or, for a request in a hurry, "the rasteriser was being replaced: " and
  // why the last one went, "the rasteriser was still starting", or why it
  // could not be started.
  [[nodiscard]] std::expected<void, CallFailure> call(const TreeRef* tree, const Writer& request,
                                                      const ReplyReader& read_reply, TreeRef* made = nullptr,
                                                      const Deadline& deadline = kRasterDeadline);
  // Forgets a tree; its child drops it with the next request it gets.
  void release(const TreeRef& tree);
  // Starts the first child now when none runs.
  void start();
  // Ends every child for good: requests in flight fail at once, and so does
  // every later one.
  void stop();

  // The system's numbers of the children that run, for tests.
  [[nodiscard]] std::vector<std::uint32_t> child_ids();
  // A drawing had text: a child started to replace a lost one loads the
  // font set before it takes requests.
  void note_text() { fonts_needed_ = true; }

  // `child_cpu_time` is the children's processor time limit; tests lower it.
  explicit Sandbox(bool in_process, std::chrono::seconds child_cpu_time = kRasteriserCpuTime);
  // Ends every child (see stop).
  ~Sandbox();

private:
  std::shared_ptr<Connection> take(const TreeRef* tree, const Deadline& deadline,
                                   std::expected<void, CallFailure>& refused);
  void give_back(const std::shared_ptr<Connection>& connection);
  std::expected<void, CallFailure> exchange(const std::shared_ptr<Connection>& connection,
                                            std::span<const std::byte> prefix, const Writer& request,
                                            const ReplyReader& read_reply, const Deadline& deadline);
  std::expected<std::shared_ptr<platform::ChildProcess>, CallFailure> start_child(
      const std::shared_ptr<Connection>& connection);
  CallFailure lose_child(const std::shared_ptr<Connection>& connection, std::string message);
  // Starts a child for the connection on a thread of its own, once the
  // connection is free, with the font set loaded where faces need it. The
  // caller holds the mutex.
  void replace_child(const std::shared_ptr<Connection>& connection);
  // Why a request in a hurry found no idle child that runs; the caller holds
  // the mutex.
  std::string why_no_child() const;

  const bool in_process_;
  const std::chrono::seconds child_cpu_time_;
  // Shared with the children's end handlers, which may outlive the sandbox.
  const std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::condition_variable freed_;
  std::vector<std::shared_ptr<Connection>> connections_;
  bool stopping_ = false;
  // The threads starting replacement children (see replace_child).
  JoinableThreads replacers_;
  std::atomic<bool> fonts_needed_ = false;
};

}  // namespace tickstone::svg::detail
