#pragma once

// A child process of our own that does work we do not trust to run in this
// process: this same executable started in one of its hidden child modes
// (child_mode.h), under limits, talking over a channel of its own.
//
// The child gets only that channel (as its standard input and output) and
// standard error; every other handle stays behind. It dies with us: on Linux
// by the parent-death signal, on Windows because its job object is closed
// with our last handle to it. Limits:
// - Linux: address space (RLIMIT_AS) and processor time (RLIMIT_CPU), set in
//   the child before it runs. A process cannot raise a hard limit it
//   inherited, so where ours is higher than the one we run under (`ulimit -t`,
//   `ulimit -v`), the child gets the inherited one, and limits() says so.
//   Under AddressSanitizer, whose shadow memory alone takes terabytes of
//   address space, the memory limit becomes the sanitizer's own limit on
//   resident memory instead.
// - Windows: a job object with a per-process memory limit, a per-process
//   processor-time limit, and kill-on-close.
//
// A thread waits for the child's end (on Linux one thread for every child,
// through their pidfds, or one of the child's own on a kernel without them;
// on Windows one of the child's own) and reaps it as soon as it comes,
// whoever ended it, so that no ended child lingers (on Linux as a zombie)
// while its owner is busy elsewhere; it then tells the end handler given to
// start(), if any. The destructor and move assignment kill a child
// that still runs and leave the reaping to that thread: neither waits.
//
// On Linux a child's number is used (to signal it, to read its processor
// time) only while it is known not to be reaped, since a reaped child's
// number may already be another process's; and a process that inherited
// SIGCHLD ignored, whose children the kernel would reap the moment they end,
// gets the signal's default back at every start() (see child_process.cpp).
//
// Every read and write has a deadline, and kill() may be called from any
// thread to end the child, which wakes a read or write in progress. The
// object itself belongs to one thread at a time otherwise.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tickstone::platform {

struct ChildLimits {
  // The most memory the child may reserve (Linux: address space; Windows:
  // committed memory); 0 for no limit.
  std::uint64_t memory_bytes = 0;
  // The most processor time the child may use in its whole life; 0 for no
  // limit.
  std::chrono::seconds cpu_time{0};
  // The longest start() waits for the child to reach its program (Linux:
  // from the fork to the exec); 0 for no limit. A child stopped before then
  // (SIGSTOP from outside) is killed at this deadline, and start() fails,
  // rather than holding its caller for as long as it stays stopped. Windows
  // starts the child without waiting for it.
  std::chrono::milliseconds start_time{0};
};

enum class ChildEndReason {
  Exited,           // it returned or called exit; `code` is its exit code
  Crashed,          // a signal (Linux) or an exception (Windows); `code` says which
  Killed,           // by kill(), the destructor or move assignment
  // By a signal that only another process or the system sends (Linux): the
  // kernel's out-of-memory killer or `kill -9` send SIGKILL; `code` says which.
  KilledFromOutside,
  OverMemoryLimit,  // reported by the system (Windows only; on Linux an allocation fails and the child crashes)
  // Linux: SIGXCPU, or SIGKILL that we did not send when the processor time
  // used is within the kernel's accounting of the limit (kCpuLimitSlack in
  // child_process.cpp), as the kernel's SIGKILL at the hard limit is.
  OverCpuLimit,
};

struct ChildEnd {
  ChildEndReason reason = ChildEndReason::Exited;
  std::uint32_t code = 0;
  // The last line the child wrote to its standard error before it ended,
  // where the system lets us collect it (Linux); often the reason of a crash.
  // Only what it wrote since we last wrote to it counts: the answer to our
  // last message, not an old warning.
  std::string last_words;
  // The last kilobytes it wrote there since then, for a reason written
  // before other lines.
  std::string error_tail;
};

// "exited with code 3", "crashed (signal 6, SIGABRT)", "crashed (exception
// 0xC0000005)", "was killed", "was killed from outside (signal 9, SIGKILL)",
// "went over its memory limit", "went over its processor time limit".
[[nodiscard]] std::string describe(const ChildEnd& end);

enum class ChildIoError {
  TimedOut,  // the deadline passed first; the child still runs
  Ended,     // the child closed the channel, ended, or was killed
};

// Told once that a child has ended and has been reaped, on the thread that
// waited for it; the end carries no last words (wait() gives them). It may
// take locks of the owner's, but must not wait for a thread that waits for
// the child.
using ChildEndHandler = std::function<void(const ChildEnd&)>;

class ChildProcess {
public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Starts this executable in the child mode `mode`. The error says which
  // step failed and the system's reason, for example "Cannot start the
  // program: Cannot allocate memory (os error 12)".
  [[nodiscard]] static std::expected<ChildProcess, std::string> start(std::string_view mode,
                                                                      const ChildLimits& limits,
                                                                      ChildEndHandler on_end = nullptr);

  ChildProcess(ChildProcess&&) noexcept;
  // Ends the child this object held, as the destructor does, then takes the other's.
  ChildProcess& operator=(ChildProcess&&) noexcept;
  // Kills the child when it still runs; its thread reaps it.
  ~ChildProcess();

  [[nodiscard]] std::expected<void, ChildIoError> write(std::span<const std::byte> bytes, Deadline deadline);
  // Reads exactly bytes.size() bytes.
  [[nodiscard]] std::expected<void, ChildIoError> read(std::span<std::byte> bytes, Deadline deadline);

  // Ends the child at once. Safe from any thread, also while another thread
  // reads or writes (which then fails with Ended).
  void kill() const;
  // Waits until the child has ended, at most until the deadline; then the
  // same end every time.
  [[nodiscard]] std::optional<ChildEnd> wait(Deadline deadline);
  // The limits the child runs under: those asked for, or the lower ones it
  // inherited (Linux).
  [[nodiscard]] const ChildLimits& limits() const;
  // The processor time the child has used so far, or in its whole life once
  // it has been reaped; 0 where the system does not say. Never throws.
  [[nodiscard]] std::chrono::milliseconds cpu_time() const;
  // The system's number of the child process.
  [[nodiscard]] std::uint32_t id() const;

  struct Impl;

private:
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tickstone::platform
