#include "sandbox.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "raster_server.h"
#include "tickstone/platform/child_process.h"

namespace tickstone::svg::detail {
namespace {

using platform::ChildProcess;

// How many children rasterise at once: the preparation or restyling job, the
// full-size background and a number part on the event-loop thread.
constexpr std::size_t kChildren = 3;

// A child's address space. The server (this executable with its libraries)
// starts at 0.13 GB; drawing at 3840 × 2160 it peaks at 0.16 GB for the
// built-in face, 0.29 GB for a face with text and 0.37 GB for the test face
// with text and shadow filters. 2 GB leave five times that for heavier
// faces, and stop a memory bomb before a small machine starts to swap.
constexpr std::uint64_t kChildMemory = std::uint64_t{2} << 30;

constexpr std::string_view kStopped = "Rasterising was stopped because the program is ending";
// Why a request found no child free by its deadline.
constexpr std::string_view kAllBusy = "the rasteriser was busy with other drawings";

// Lines the libraries write when they end the process, which say why: a
// Rust panic (librsvg's abort then adds a line that says less), a failed
// allocation in Rust's standard library or in GLib, AddressSanitizer's
// memory limit (followed by a memory map).
constexpr std::string_view kPanicWords = "panicked at ";
constexpr std::array<std::string_view, 4> kOutOfMemoryWords = {"memory allocation of", "failed to allocate",
                                                                "out of memory", "rss limit exhausted"};

// The line of the child's last output that holds `words`, if any.
std::optional<std::string> line_with(const platform::ChildEnd& end, std::string_view words) {
  const std::size_t at = end.error_tail.rfind(words);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t line_start = end.error_tail.rfind('\n', at);
  const std::size_t start = line_start == std::string::npos ? 0 : line_start + 1;
  const std::size_t line_end = end.error_tail.find('\n', at);
  return end.error_tail.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
}

std::optional<std::string> out_of_memory_line(const platform::ChildEnd& end) {
  for (const std::string_view words : kOutOfMemoryWords) {
    if (auto line = line_with(end, words)) return line;
  }
  return std::nullopt;
}

// The limits are the child's own: ours, or lower ones it inherited.
std::string lost_child_message(const platform::ChildEnd& end, const platform::ChildLimits& limits) {
  const auto words = [](const std::string& said) { return said.empty() ? said : ": " + said; };
  if (const auto line = out_of_memory_line(end); line || end.reason == platform::ChildEndReason::OverMemoryLimit) {
    return fmt::format("The rasteriser ran out of memory (limit {} MiB){}", limits.memory_bytes >> 20,
                       words(line.value_or(end.last_words)));
  }
  if (end.reason == platform::ChildEndReason::OverCpuLimit) {
    return fmt::format("The rasteriser went over its processor time limit ({} s)", limits.cpu_time.count());
  }
  return fmt::format("The rasteriser {}{}", platform::describe(end),
                     words(line_with(end, kPanicWords).value_or(end.last_words)));
}

class ChildSource final : public Source {
public:
  ChildSource(ChildProcess& child, RasterClock::time_point deadline) : child_(child), deadline_(deadline) {}
  bool read(std::span<std::byte> bytes) override {
    if (error_) return false;
    auto done = child_.read(bytes, deadline_);
    if (!done) error_ = done.error();
    return done.has_value();
  }
  [[nodiscard]] std::optional<platform::ChildIoError> error() const { return error_; }

private:
  ChildProcess& child_;
  RasterClock::time_point deadline_;
  std::optional<platform::ChildIoError> error_;
};

class MemorySource final : public Source {
public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  bool read(std::span<std::byte> bytes) override {
    if (bytes.size() > bytes_.size()) return false;
    std::copy_n(bytes_.begin(), bytes.size(), bytes.begin());
    bytes_ = bytes_.subspan(bytes.size());
    return true;
  }
  [[nodiscard]] bool empty() const { return bytes_.empty(); }

private:
  std::span<const std::byte> bytes_;
};

class MemorySink final : public Sink {
public:
  bool write(std::span<const std::byte> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  [[nodiscard]] std::span<const std::byte> bytes() const { return bytes_; }

private:
  std::vector<std::byte> bytes_;
};

std::expected<void, CallFailure> read_reply(Source& source, const ReplyReader& read_fields,
                                            std::uint64_t memory_limit, bool& unreadable) {
  std::uint8_t status = 0;
  unreadable = true;
  if (!read_u8(source, status)) return {};
  if (status == static_cast<std::uint8_t>(Status::Failed)) {
    std::string message;
    if (!decode_failure_text(source, message)) return {};
    unreadable = false;
    // cairo's failed allocations reach us as librsvg's "rendering error:
    // NoMemory"; the limit they met is the child's.
    if (message.find("NoMemory") != std::string::npos) {
      message += fmt::format(" (the rasteriser's memory limit is {} MiB)", memory_limit >> 20);
    }
    return std::unexpected(CallFailure{std::move(message), false});
  }
  if (status != static_cast<std::uint8_t>(Status::Ok) || !read_fields(source)) return {};
  unreadable = false;
  return {};
}

}  // namespace

struct Connection {
  // All of these are guarded by the sandbox's mutex.
  bool busy = false;
  // Counts the children this connection has had; a tree lives as long as its
  // generation.
  std::uint64_t generation = 1;
  std::string lost;  // why the child of the last generation went
  std::vector<std::uint32_t> releases;
  std::size_t live_trees = 0;
  // Shared with stop(), which may kill it while a request is in flight.
  std::shared_ptr<ChildProcess> child;
  bool starting = false;  // a child is being started for it in the background
  std::string start_failure;  // why the last start in the background failed
  std::unique_ptr<RasterServer> server;  // in this process

  // Lets the child go with its drawings, for the reason `why`; the caller
  // holds the sandbox's mutex and drops the child after letting go of it
  // (killed if it still runs; the thread that watches it reaps it).
  std::shared_ptr<ChildProcess> forget_child(std::string why) {
    ++generation;
    lost = std::move(why);
    start_failure.clear();
    live_trees = 0;
    releases.clear();
    return std::move(child);
  }
};

Sandbox::Sandbox(bool in_process, std::chrono::seconds child_cpu_time)
    : in_process_(in_process), child_cpu_time_(child_cpu_time) {
  const std::size_t count = in_process ? 1 : kChildren;
  for (std::size_t i = 0; i < count; ++i) connections_.push_back(std::make_shared<Connection>());
}

Sandbox::~Sandbox() { stop(); }

Sandbox& Sandbox::faces() {
#if defined(TICKSTONE_SVG_IN_PROCESS)
  return own_art();
#else
  // Never destroyed: a job thread may still use it while the process ends.
  static Sandbox* const sandbox = new Sandbox(false);
  return *sandbox;
#endif
}

Sandbox& Sandbox::own_art() {
  static Sandbox* const sandbox = new Sandbox(true);
  return *sandbox;
}

std::shared_ptr<Connection> Sandbox::take(const TreeRef* tree, const Deadline& deadline,
                                          std::expected<void, CallFailure>& refused) {
  // A caller in a hurry (a number part on the event-loop thread) never pays
  // for a child's start: it takes a running child, and has one started in
  // the background when none is idle.
  const bool may_start = in_process_ || deadline.allowed >= kOwnChildStartDeadline;
  // Children retired below, let go once the mutex is (declared before the
  // lock, so destroyed after it).
  std::vector<std::shared_ptr<ChildProcess>> retired;
  std::unique_lock lock(*mutex_);
  const auto idle_running = [&] {
    return std::ranges::any_of(connections_, [](const auto& c) { return !c->busy && c->child; });
  };
  for (;;) {
    if (tree == nullptr && !may_start && !stopping_ && !idle_running()) {
      const auto empty = std::ranges::find_if(connections_, [](const auto& c) { return !c->busy && !c->child; });
      if (empty != connections_.end()) replace_child(*empty);
    }
    const bool free = freed_.wait_until(lock, deadline.at, [&] {
      if (stopping_) return true;
      if (tree != nullptr) return !tree->connection->busy;
      if (!may_start) return idle_running();
      return std::ranges::any_of(connections_, [](const auto& c) { return !c->busy; });
    });
    if (stopping_) {
      refused = std::unexpected(CallFailure{std::string(kStopped), true});
      return nullptr;
    }
    if (!free) {
      const std::string why = tree == nullptr && !may_start ? why_no_child() : std::string(kAllBusy);
      refused = std::unexpected(CallFailure{fmt::format("Rasterising did not start within {:g} s: {}",
                                                        std::chrono::duration<double>(deadline.allowed).count(), why),
                                            true});
      return nullptr;
    }
    if (tree != nullptr) {
      if (tree->connection->generation != tree->generation) {
        refused = std::unexpected(
            CallFailure{fmt::format("The drawing was lost with its rasteriser: {}", tree->connection->lost), true});
        return nullptr;
      }
      tree->connection->busy = true;
      return tree->connection;
    }
    // The first idle child that runs, else the first idle connection.
    std::shared_ptr<Connection> taken;
    for (const auto& connection : connections_) {
      if (connection->busy) continue;
      if (!taken || (!taken->child && connection->child)) taken = connection;
      if (taken->child || in_process_) break;
    }
    // A child that has used half its processor time is retired while it
    // holds no drawing, so that a long run never meets the limit on a normal
    // request. A request that may wait for a start starts the next one
    // itself (in exchange); one in a hurry has it started in the background
    // and waits on, within its deadline, as for any other child.
    const ChildProcess* child = taken->child.get();
    if (child != nullptr && taken->live_trees == 0 && child->limits().cpu_time.count() > 0 &&
        child->cpu_time() > retire_after_cpu(child->limits().cpu_time)) {
      retired.push_back(taken->forget_child(fmt::format("The rasteriser had used half its processor time limit ({} s)",
                                                        child->limits().cpu_time.count())));
      if (!may_start) continue;
    }
    taken->busy = true;
    return taken;
  }
}

std::string Sandbox::why_no_child() const {
  // The connection whose child the request waited for: one being started,
  // else one without a child.
  auto waited = std::ranges::find_if(connections_, [](const auto& c) { return c->starting; });
  if (waited == connections_.end()) {
    waited = std::ranges::find_if(connections_, [](const auto& c) { return !c->child; });
  }
  if (waited == connections_.end()) return std::string(kAllBusy);
  const Connection& connection = **waited;
  if (!connection.starting && !connection.start_failure.empty()) return connection.start_failure;
  if (!connection.lost.empty()) return "the rasteriser was being replaced: " + connection.lost;
  return "the rasteriser was still starting";
}

void Sandbox::give_back(const std::shared_ptr<Connection>& connection) {
  {
    const std::lock_guard lock(*mutex_);
    connection->busy = false;
  }
  freed_.notify_all();
}

std::expected<void, CallFailure> Sandbox::call(const TreeRef* tree, const Writer& request,
                                               const ReplyReader& read_reply, TreeRef* made,
                                               const Deadline& deadline) {
  std::expected<void, CallFailure> refused;
  const std::shared_ptr<Connection> connection = take(tree, deadline, refused);
  if (!connection) return refused;
  std::vector<std::uint32_t> releases;
  {
    const std::lock_guard lock(*mutex_);
    releases.swap(connection->releases);
  }
  Writer prefix;
  for (const std::uint32_t released : releases) ReleaseRequest{released}.encode(prefix);
  auto result = exchange(connection, prefix.bytes(), request, read_reply, deadline);
  if (result && made != nullptr) {
    const std::lock_guard lock(*mutex_);
    made->connection = connection;
    made->generation = connection->generation;
    ++connection->live_trees;
  }
  give_back(connection);
  return result;
}

void Sandbox::release(const TreeRef& tree) {
  if (!tree.connection) return;
  const std::lock_guard lock(*mutex_);
  Connection& connection = *tree.connection;
  if (connection.generation != tree.generation) return;
  connection.releases.push_back(tree.tree);
  if (connection.live_trees > 0) --connection.live_trees;
}

std::expected<std::shared_ptr<ChildProcess>, CallFailure> Sandbox::start_child(
    const std::shared_ptr<Connection>& connection) {
  // A child that ends while its connection is idle (killed from outside, by
  // the out-of-memory killer or by hand) is let go at once with its drawings,
  // so that it holds no descriptors; one that ends during a request is the
  // request's to report.
  auto on_end = [mutex = std::weak_ptr(mutex_), weak = std::weak_ptr(connection)](const platform::ChildEnd&) {
    const auto guard = mutex.lock();
    const auto ended = weak.lock();
    if (!guard || !ended) return;
    std::shared_ptr<ChildProcess> gone;
    {
      const std::lock_guard lock(*guard);
      if (ended->busy || !ended->child) return;
      // The connection's child may be a later one, which still runs.
      const auto end = ended->child->wait(RasterClock::now());
      if (!end) return;
      gone = ended->forget_child(lost_child_message(*end, ended->child->limits()));
    }
  };
  // A child that has not reached its program by the start deadline (one
  // stopped from outside in that moment) is killed: a replacement held by it
  // would hold stop(), and so the end of the run, with it.
  auto started = ChildProcess::start(kRasterServerMode, {kChildMemory, child_cpu_time_, kOwnChildStartDeadline},
                                     std::move(on_end));
  if (!started) return std::unexpected(CallFailure{"The rasteriser could not be started: " + started.error(), true});
  return std::make_shared<ChildProcess>(std::move(*started));
}

void Sandbox::start() {
  if (in_process_) return;
  std::shared_ptr<Connection> first;
  {
    const std::lock_guard lock(*mutex_);
    first = connections_.front();
    if (stopping_ || first->busy || first->child) return;
    first->busy = true;
  }
  auto child = start_child(first);
  {
    const std::lock_guard lock(*mutex_);
    // A failure to start shows again, with its reason, at the first request.
    if (child) first->child = std::move(*child);
  }
  give_back(first);
}

void Sandbox::stop() {
  std::vector<std::shared_ptr<ChildProcess>> children;
  {
    const std::lock_guard lock(*mutex_);
    stopping_ = true;
    for (const auto& connection : connections_) {
      if (connection->child) children.push_back(connection->child);
    }
  }
  freed_.notify_all();
  for (const auto& child : children) child->kill();
  // With the children gone, the threads starting replacements end at once;
  // no new one starts once stopping_ is set.
  replacers_.join_all();
}

std::vector<std::uint32_t> Sandbox::child_ids() {
  std::vector<std::uint32_t> ids;
  const std::lock_guard lock(*mutex_);
  for (const auto& connection : connections_) {
    if (connection->child) ids.push_back(connection->child->id());
  }
  return ids;
}

CallFailure Sandbox::lose_child(const std::shared_ptr<Connection>& shared, std::string message) {
  Connection& connection = *shared;
  std::shared_ptr<ChildProcess> gone;
  {
    const std::lock_guard lock(*mutex_);
    if (stopping_) message = std::string(kStopped);
    gone = connection.forget_child(message);
    replace_child(shared);
  }
  return CallFailure{std::move(message), true};
}

void Sandbox::replace_child(const std::shared_ptr<Connection>& connection) {
  if (stopping_ || connection->starting) return;
  try {
    replacers_.start([this, connection] {
      bool start = false;
      {
        // Once the request that lost the child has given the connection back.
        std::unique_lock lock(*mutex_);
        freed_.wait(lock, [&] { return stopping_ || !connection->busy; });
        start = !stopping_ && !connection->child;
        if (start) connection->busy = true;
      }
      if (start) {
        auto started = start_child(connection);
        if (!started) {
          const std::lock_guard lock(*mutex_);
          connection->start_failure = started.error().message;
        } else {
          bool installed = false;
          {
            const std::lock_guard lock(*mutex_);
            if (!stopping_) {
              connection->child = *started;
              connection->start_failure.clear();
              installed = true;
            }
          }
          if (installed && fonts_needed_) {
            Writer request;
            encode_fonts_request(request);
            (void)exchange(connection, {}, request, [](Source& in) {
              FontsReply reply;
              return FontsReply::decode(in, reply);
            }, kRasterDeadline);
          }
        }
        give_back(connection);
      }
      const std::lock_guard lock(*mutex_);
      connection->starting = false;
    });
  } catch (const std::system_error&) {
    // No thread: the next request that needs a child starts one.
    return;
  }
  connection->starting = true;
}

std::expected<void, CallFailure> Sandbox::exchange(const std::shared_ptr<Connection>& shared,
                                                   std::span<const std::byte> prefix, const Writer& request,
                                                   const ReplyReader& read_fields, const Deadline& deadline) {
  Connection& connection = *shared;
  if (in_process_) {
    if (!connection.server) connection.server = std::make_unique<RasterServer>();
    MemorySource in_prefix(prefix);
    MemorySink ignored;
    while (!in_prefix.empty() && connection.server->serve(in_prefix, ignored)) {
    }
    MemorySource in(request.bytes());
    MemorySink out;
    if (!connection.server->serve(in, out)) {
      return std::unexpected(CallFailure{"The rasteriser refused a request", true});
    }
    MemorySource reply(out.bytes());
    bool unreadable = false;
    auto result = read_reply(reply, read_fields, 0, unreadable);
    if (unreadable) return std::unexpected(CallFailure{"The rasteriser gave an unreadable answer", true});
    return result;
  }

  std::shared_ptr<ChildProcess> child;
  {
    const std::lock_guard lock(*mutex_);
    child = connection.child;
  }
  // Only a request that may wait for a start gets here without a child:
  // take() gives one in a hurry a child that runs.
  if (!child) {
    auto started = start_child(shared);
    if (!started) return std::unexpected(started.error());
    child = std::move(*started);
    const std::lock_guard lock(*mutex_);
    if (stopping_) {
      child->kill();
      return std::unexpected(CallFailure{std::string(kStopped), true});
    }
    connection.child = child;
  }

  ChildSource in(*child, deadline.at);
  bool unreadable = false;
  std::expected<void, CallFailure> result;
  auto sent = child->write(prefix, deadline.at);
  if (sent) sent = child->write(request.bytes(), deadline.at);
  if (sent) result = read_reply(in, read_fields, child->limits().memory_bytes, unreadable);
  if (sent && !unreadable) return result;

  // The child is lost: it ran over the deadline, ended, or said something
  // that is not a reply of ours. How it ended is learnt only where it ended
  // by itself, and only within the request's deadline.
  const std::optional<platform::ChildIoError> error = sent ? in.error() : std::optional(sent.error());
  std::optional<platform::ChildEnd> end;
  if (error == platform::ChildIoError::Ended) {
    end = child->wait(std::max(std::min(deadline.at, RasterClock::now() + kChildEndWait), RasterClock::now()));
  }
  std::string message;
  if (error == platform::ChildIoError::TimedOut) {
    message = fmt::format("Rasterising took longer than {:g} s and was stopped",
                          std::chrono::duration<double>(deadline.allowed).count());
  } else if (!error) {
    message = "The rasteriser gave an unreadable answer";
  } else if (end) {
    message = lost_child_message(*end, child->limits());
  } else {
    message = "The rasteriser stopped answering";
  }
  return std::unexpected(lose_child(shared, std::move(message)));
}

namespace {

// Every program that rasterises faces can be their rasteriser.
const platform::ChildModeRegistration kRasterServer(kRasterServerMode, &run_raster_server);

}  // namespace

}  // namespace tickstone::svg::detail
