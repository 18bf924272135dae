#include "tickstone/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "child_crash.h"
#include "linux/descriptor.h"
#include "linux/duration_text.h"
#include "tickstone/platform/child_mode.h"

extern char** environ;

namespace tickstone::platform {
namespace {

// What the channel's sockets buffer each way: a 1920 × 1080 picture is 8 MB,
// and a larger buffer lets the child write ahead while we copy out.
constexpr int kChannelBuffer = 1 << 20;
// How much of the child's standard error we keep for its last words: enough
// for a crash report that ends with a memory map (AddressSanitizer's is 52 KB
// for this program).
constexpr std::size_t kErrorTail = std::size_t{128} << 10;

// The kernel holds a process to its processor-time limit by the time it
// charges at each scheduler tick (a whole tick to whichever task runs then),
// while wait4 reports the time the process really ran: most children killed
// at their hard limit report less, by up to 46 ms here (0.970 s of 1 s,
// 4.954 s of 5 s, 9.968 s of 10 s at the least, on a busy machine). A SIGKILL
// we did not send, to a child whose time is within this of its limit, is the
// limit's: twice the largest difference measured, ten ticks at the slowest
// tick rate (100 Hz), while a kill from outside that lands that close to the
// limit was all but due.
constexpr std::chrono::milliseconds kCpuLimitSlack{100};

// After poll fails in the reaper (other than on a signal: the kernel short of
// memory, more descriptors than our limit allows), it tries again after this
// wait, doubling after each failure in a row up to the longest, rather than
// spinning on a core: a child that ends meanwhile is reaped that much later.
constexpr std::chrono::milliseconds kFirstPollRetry{10};
constexpr std::chrono::milliseconds kLongestPollRetry{1'000};

std::string errno_text(int error) { return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")"; }

// A child whose parent ignores SIGCHLD (a disposition that survives exec, so
// a parent's `signal(SIGCHLD, SIG_IGN)` becomes ours), or has set
// SA_NOCLDWAIT, is reaped by the kernel the moment it ends: wait4 finds no
// status, and its number is free for another process, maybe a later child of
// ours, while we may still signal it or read /proc for it. The default
// disposition, which also ignores the signal but leaves the child for us to
// reap, changes nothing else for the program; a handler of the program's own
// stays, without SA_NOCLDWAIT.
void keep_children_for_us() {
  struct sigaction action {};
  if (::sigaction(SIGCHLD, nullptr, &action) != 0) return;
  // sa_handler and sa_sigaction share their storage; the kernel takes
  // SIG_IGN in either as ignoring.
  const bool ignored = action.sa_handler == SIG_IGN;
  if (!ignored && (action.sa_flags & SA_NOCLDWAIT) == 0) return;
  if (ignored) action.sa_handler = SIG_DFL;
  action.sa_flags &= ~SA_NOCLDWAIT;
  ::sigaction(SIGCHLD, &action, nullptr);
}

// The processor time in /proc/<pid>/stat, read with plain calls (a stream
// buffer throws where the process is reaped between the open and the read);
// none where it cannot be read. The caller makes sure the number is still its
// child's.
std::optional<std::chrono::milliseconds> proc_cpu_time(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const Descriptor stat(::open(path, O_RDONLY | O_CLOEXEC));
  if (!stat) return std::nullopt;
  // The line is about 300 bytes: a command name of at most 16 bytes and 50
  // numbers.
  char text[1024];
  std::size_t size = 0;
  while (size < sizeof text) {
    const ssize_t count = ::read(stat.get(), text + size, sizeof text - size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    size += static_cast<std::size_t>(count);
  }
  // The fields after the command name, which is in parentheses and may hold
  // anything: the state is field 3, utime and stime (in clock ticks) 14 and 15.
  std::string_view fields(text, size);
  const std::size_t name_end = fields.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  fields.remove_prefix(name_end + 1);
  unsigned long long ticks = 0;
  for (int index = 3; index <= 15; ++index) {
    while (!fields.empty() && fields.front() == ' ') fields.remove_prefix(1);
    const std::size_t end = std::min(fields.find(' '), fields.size());
    if (end == 0) return std::nullopt;
    if (index >= 14) {
      unsigned long long value = 0;
      const auto [rest, error] = std::from_chars(fields.data(), fields.data() + end, value);
      if (error != std::errc() || rest != fields.data() + end) return std::nullopt;
      ticks += value;
    }
    fields.remove_prefix(end);
  }
  const long per_second = ::sysconf(_SC_CLK_TCK);
  return std::chrono::milliseconds(ticks * 1000 / static_cast<unsigned long long>(per_second > 0 ? per_second : 100));
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares its wrappers
// without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void send_kill(int pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0); }

// The parent-death signal goes to the child when the *thread* that forked it
// ends, not the process; children are therefore forked by one thread that
// lives as long as the process.
class Launcher {
public:
  pid_t launch(std::function<pid_t()> fork_child) {
    std::unique_lock lock(mutex_);
    if (!thread_started_) {
      std::thread([this] { serve(); }).detach();
      thread_started_ = true;
    }
    const std::uint64_t ticket = ++requested_;
    jobs_.push_back({ticket, std::move(fork_child)});
    changed_.notify_all();
    changed_.wait(lock, [&] { return results_.contains(ticket); });
    const pid_t pid = results_.at(ticket);
    results_.erase(ticket);
    return pid;
  }

private:
  struct Job {
    std::uint64_t ticket;
    std::function<pid_t()> fork_child;
  };

  [[noreturn]] void serve() {
    // The children inherit this thread's signal mask; none is blocked here.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !jobs_.empty(); });
      Job job = std::move(jobs_.front());
      jobs_.erase(jobs_.begin());
      lock.unlock();
      const pid_t pid = job.fork_child();
      lock.lock();
      results_[job.ticket] = pid;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool thread_started_ = false;
  std::uint64_t requested_ = 0;
  std::vector<Job> jobs_;
  std::map<std::uint64_t, pid_t> results_;
};

Launcher& launcher() {
  // Never destroyed: its thread runs until the process ends.
  static Launcher* const instance = new Launcher;
  return *instance;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The environment for the child: ours, with the sanitizer's memory limit in
// place of an address-space limit under AddressSanitizer.
std::vector<std::string> child_environment(const ChildLimits& limits) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  if (!kAddressSanitizer || limits.memory_bytes == 0) return environment;
  const std::string limit = "hard_rss_limit_mb=" + std::to_string(std::max<std::uint64_t>(1, limits.memory_bytes >> 20));
  // getenv, the sanitizer's too, takes the first entry of a name.
  const auto options = std::ranges::find_if(environment, [](const std::string& entry) {
    return entry.starts_with("ASAN_OPTIONS=");
  });
  if (options == environment.end()) {
    environment.push_back("ASAN_OPTIONS=" + limit);
  } else {
    *options += (options->size() > std::string_view("ASAN_OPTIONS=").size() ? ":" : "") + limit;
  }
  return environment;
}

// What the forked child tells the parent through the start pipe when a step
// before exec fails; exec closes the pipe, which tells success.
enum class StartStep : int { Channel = 1, MemoryLimit, CpuLimit, ParentDeath, ParentGone, Exec };

struct StartFailure {
  StartStep step;
  int error;
};

std::string start_step_text(StartStep step) {
  switch (step) {
    case StartStep::Channel: return "Cannot give the child its channel";
    case StartStep::MemoryLimit: return "Cannot set the child's memory limit";
    case StartStep::CpuLimit: return "Cannot set the child's processor time limit";
    case StartStep::ParentDeath: return "Cannot have the child end with the program";
    case StartStep::ParentGone: return "The program was ending";
    case StartStep::Exec: return "Cannot start the program";
  }
  return "Cannot start the child";
}

// The limits the child gets: ours, or the hard limit we inherited where that
// is lower, since no process can raise its hard limit.
ChildLimits effective_limits(const ChildLimits& wanted) {
  ChildLimits limits = wanted;
  rlimit inherited{};
  if (!kAddressSanitizer && ::getrlimit(RLIMIT_AS, &inherited) == 0 && inherited.rlim_max != RLIM_INFINITY) {
    const std::uint64_t hard = inherited.rlim_max;
    limits.memory_bytes = limits.memory_bytes == 0 ? hard : std::min(limits.memory_bytes, hard);
  }
  if (::getrlimit(RLIMIT_CPU, &inherited) == 0 && inherited.rlim_max != RLIM_INFINITY) {
    const std::chrono::seconds hard(static_cast<std::chrono::seconds::rep>(inherited.rlim_max));
    limits.cpu_time = limits.cpu_time.count() == 0 ? hard : std::min(limits.cpu_time, hard);
  }
  return limits;
}

// In the forked child: only async-signal-safe calls until exec. `limits` are
// effective_limits, which the child can always set.
[[noreturn]] void become_child(int channel, int errors, int start_pipe, const ChildLimits& limits, pid_t parent,
                               char* const* argv, char* const* envp) {
  const auto fail = [start_pipe](StartStep step) {
    const StartFailure failure{step, errno};
    (void)!::write(start_pipe, &failure, sizeof failure);
    ::_exit(127);
  };
  if (::dup2(channel, 0) < 0 || ::dup2(channel, 1) < 0 || ::dup2(errors, 2) < 0) fail(StartStep::Channel);
  // The start pipe stays open (close-on-exec) until exec.
  ::close_range(3, static_cast<unsigned>(start_pipe) - 1, 0);
  ::close_range(static_cast<unsigned>(start_pipe) + 1, ~0u, 0);
  if (limits.memory_bytes > 0 && !kAddressSanitizer) {
    const rlimit memory{limits.memory_bytes, limits.memory_bytes};
    if (::setrlimit(RLIMIT_AS, &memory) != 0) fail(StartStep::MemoryLimit);
  }
  if (limits.cpu_time.count() > 0) {
    // SIGXCPU at the soft limit; the kernel's SIGKILL a second later, should
    // the child catch that (at once where the inherited hard limit is the
    // soft one).
    rlimit cpu{};
    ::getrlimit(RLIMIT_CPU, &cpu);
    const auto seconds = static_cast<rlim_t>(limits.cpu_time.count());
    cpu.rlim_cur = std::min(seconds, cpu.rlim_max);
    cpu.rlim_max = std::min(seconds + 1, cpu.rlim_max);
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) fail(StartStep::CpuLimit);
  }
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(StartStep::ParentDeath);
  // The parent may have ended before the line above.
  if (::getppid() != parent) fail(StartStep::ParentGone);
  ::execve("/proc/self/exe", argv, envp);
  fail(StartStep::Exec);
  ::_exit(127);
}

// The descriptor moved to a number above 2, where the child's dup2 calls onto
// 0, 1 and 2 cannot overwrite it (a parent without standard streams gets
// such low numbers for new descriptors); -1 on failure.
int above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

std::chrono::milliseconds until(ChildProcess::Deadline deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

int poll_timeout(ChildProcess::Deadline deadline) {
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(until(deadline).count(), 1 << 30));
}

}  // namespace

std::string crash_name(std::uint32_t code) {
  const char* name = sigabbrev_np(static_cast<int>(code));
  return "signal " + std::to_string(code) + (name != nullptr ? std::string(", SIG") + name : std::string());
}

// What the child's own thread learns when the child ends, shared with the
// ChildProcess, which may be gone by then.
struct Watch {
  pid_t pid = -1;
  // Kept until both are done with it: a signal sent through it after the
  // reaping goes nowhere rather than to a process that took the number.
  Descriptor pidfd;
  ChildLimits limits;
  std::atomic<bool> killed = false;
  ChildEndHandler on_end;

  // Held while the child is reaped: whoever holds it and finds no end yet
  // may use the number, which is still the child's (a zombie's at worst).
  std::mutex mutex;
  std::condition_variable ended;
  // Under mutex, once reaped: how the child ended (without its words), and
  // the processor time it used.
  std::optional<ChildEnd> end;
  std::chrono::milliseconds cpu{0};

  // How the child ended from its wait status, or none when someone else
  // reaped it (a wait for any child elsewhere in the program, or SIGCHLD set
  // to be ignored between our starts).
  ChildEnd classify(std::optional<int> status) const {
    ChildEnd result;
    if (!status) {
      result.reason = ChildEndReason::Killed;
      return result;
    }
    if (WIFEXITED(*status)) {
      result.reason = ChildEndReason::Exited;
      result.code = static_cast<std::uint32_t>(WEXITSTATUS(*status));
      return result;
    }
    const int signal = WTERMSIG(*status);
    result.code = static_cast<std::uint32_t>(signal);
    // The kernel's SIGKILL at the hard limit looks like anyone else's; the
    // processor time used tells them apart, within the kernel's accounting.
    const bool at_cpu_limit = limits.cpu_time.count() > 0 && cpu + kCpuLimitSlack >= limits.cpu_time;
    if (signal == SIGXCPU || (signal == SIGKILL && !killed && at_cpu_limit)) {
      result.reason = ChildEndReason::OverCpuLimit;
    } else if (signal == SIGKILL && killed) {
      result.reason = ChildEndReason::Killed;
    } else if (signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
      result.reason = ChildEndReason::KilledFromOutside;
    } else {
      result.reason = ChildEndReason::Crashed;
    }
    return result;
  }

  // Reaps the child as soon as it ends: the body of the child's own thread,
  // or the reaper's work once the child's pidfd says it has ended.
  static void reap(const std::shared_ptr<Watch>& watch) {
    // Waits for the end without reaping, then reaps under the mutex, so that
    // kill() and cpu_time() under it never meet a number already reaped.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(watch->pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    ChildEnd end;
    {
      const std::lock_guard lock(watch->mutex);
      int status = 0;
      rusage usage{};
      pid_t reaped = -1;
      // Without waiting: the child has ended. Should someone else have
      // reaped it since, this finds nothing (or a later child of ours with
      // the same number, still running) instead of blocking under the mutex.
      do {
        reaped = ::wait4(watch->pid, &status, WNOHANG, &usage);
      } while (reaped < 0 && errno == EINTR);
      if (reaped == watch->pid) {
        const auto total = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
        watch->cpu = std::chrono::duration_cast<std::chrono::milliseconds>(total);
      }
      end = watch->classify(reaped == watch->pid ? std::optional(status) : std::nullopt);
      watch->end = end;
    }
    watch->ended.notify_all();
    if (watch->on_end) watch->on_end(end);
  }
};

// Reaps every child the moment it ends, on one thread that lives as long as
// the process. A thread of its own per child would end just as the children
// are killed at the end of the run, and LeakSanitizer's exit-time scan
// crashes on a thread caught half-way out of its exit. Each child's pidfd
// becomes readable when it ends; an eventfd wakes the thread for a new one.
class Reaper {
public:
  // False when the child cannot be watched here (no pidfd, or no thread).
  bool add(const std::shared_ptr<Watch>& watch) {
    if (!watch->pidfd) return false;
    {
      const std::lock_guard lock(mutex_);
      if (!started_) {
        wake_ = Descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake_) return false;
        try {
          std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
          wake_ = Descriptor();
          return false;
        }
        started_ = true;
      }
      added_.push_back(watch);
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    return true;
  }

private:
  [[noreturn]] void serve() {
    std::vector<std::shared_ptr<Watch>> watched;
    std::vector<pollfd> polled;
    std::chrono::milliseconds retry = kFirstPollRetry;
    for (;;) {
      {
        const std::lock_guard lock(mutex_);
        watched.insert(watched.end(), added_.begin(), added_.end());
        added_.clear();
      }
      polled.assign(1, pollfd{wake_.get(), POLLIN, 0});
      for (const auto& watch : watched) polled.push_back(pollfd{watch->pidfd.get(), POLLIN, 0});
      if (::poll(polled.data(), polled.size(), -1) < 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        // Said once for the run. This layer sits below the log, which is
        // built on it; the log's records go to standard error too unless a
        // log file is named.
        if (!poll_failed_.exchange(true)) {
          std::fprintf(stderr, "Cannot watch the child processes for their ends: %s; trying again at least every %s\n",
                       errno_text(error).c_str(), duration_text(kLongestPollRetry).c_str());
        }
        std::this_thread::sleep_for(retry);
        retry = std::min(retry * 2, kLongestPollRetry);
        // Meanwhile the children are looked at one by one, so that a poll
        // that keeps failing still has them reaped.
        std::erase_if(watched, [](const std::shared_ptr<Watch>& watch) {
          siginfo_t info{};
          const int checked = ::waitid(P_PID, static_cast<id_t>(watch->pid), &info, WEXITED | WNOHANG | WNOWAIT);
          if (checked == 0 && info.si_pid == 0) return false;  // still running
          if (checked < 0 && errno == EINTR) return false;
          Watch::reap(watch);
          return true;
        });
        continue;
      }
      retry = kFirstPollRetry;
      if (polled[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_.get(), &count, sizeof count);
      }
      // Backwards, so that erasing keeps the earlier indexes.
      for (std::size_t i = watched.size(); i > 0; --i) {
        if (polled[i].revents == 0) continue;
        Watch::reap(watched[i - 1]);
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i - 1));
      }
    }
  }

  std::mutex mutex_;
  bool started_ = false;
  Descriptor wake_;
  std::vector<std::shared_ptr<Watch>> added_;
  std::atomic<bool> poll_failed_ = false;
};

Reaper& reaper() {
  // Never destroyed: its thread runs until the process ends.
  static Reaper* const instance = new Reaper;
  return *instance;
}

struct ChildProcess::Impl {
  std::shared_ptr<Watch> watch;
  Descriptor channel;
  Descriptor errors;
  std::string error_tail;
  std::optional<ChildEnd> end;

  // Keeps the end of what the child wrote to standard error; never blocks.
  void drain_errors() {
    if (!errors) return;
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(errors.get(), buffer, sizeof buffer);
      if (count <= 0) {
        if (count == 0) errors = Descriptor();
        return;
      }
      error_tail.append(buffer, static_cast<std::size_t>(count));
      if (error_tail.size() > 2 * kErrorTail) error_tail.erase(0, error_tail.size() - kErrorTail);
    }
  }

  // Waits until the channel is ready for `events` (or the child's standard
  // error has something, which is read); false at the deadline.
  std::expected<void, ChildIoError> wait_for(short events, Deadline deadline) {
    for (;;) {
      pollfd fds[2] = {{channel.get(), events, 0}, {errors ? errors.get() : -1, POLLIN, 0}};
      const int ready = ::poll(fds, 2, poll_timeout(deadline));
      if (ready < 0 && errno != EINTR) return std::unexpected(ChildIoError::Ended);
      if (fds[1].revents != 0) drain_errors();
      if (fds[0].revents != 0) return {};
      if (ready == 0 && std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(ChildIoError::TimedOut);
      }
    }
  }

  std::string last_words() const {
    std::string_view tail = error_tail;
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' ')) tail.remove_suffix(1);
    const std::size_t line = tail.find_last_of('\n');
    if (line != std::string_view::npos) tail.remove_prefix(line + 1);
    return std::string(tail.substr(0, 512));
  }

  void kill() const {
    watch->killed = true;
    // Through the pidfd where the kernel has them (5.3 and later): the number
    // of a reaped child may already be another process's. Without one, only
    // while the child is not reaped, which happens under the same mutex.
    if (watch->pidfd) {
      send_kill(watch->pidfd.get());
      return;
    }
    const std::lock_guard lock(watch->mutex);
    if (!watch->end) ::kill(watch->pid, SIGKILL);
  }
};

std::expected<ChildProcess, std::string> ChildProcess::start(std::string_view mode, const ChildLimits& wanted,
                                                            ChildEndHandler on_end) {
  const auto failed = [](std::string_view step, int error) {
    return std::unexpected(std::string(step) + ": " + errno_text(error));
  };
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    return failed("Cannot make the child's channel", errno);
  }
  Descriptor parent_end(sockets[0]);
  Descriptor child_end(above_standard(sockets[1]));
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return failed("Cannot make the child's error pipe", errno);
  Descriptor errors_read(pipe_ends[0]);
  Descriptor errors_write(above_standard(pipe_ends[1]));
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return failed("Cannot make the child's start pipe", errno);
  Descriptor start_read(pipe_ends[0]);
  Descriptor start_write(above_standard(pipe_ends[1]));
  if (!child_end || !errors_write || !start_write) return failed("Cannot make the child's channel", errno);
  for (const int fd : {parent_end.get(), child_end.get()}) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kChannelBuffer, sizeof kChannelBuffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kChannelBuffer, sizeof kChannelBuffer);
  }
  const ChildLimits limits = effective_limits(wanted);
  keep_children_for_us();

  // Everything the child needs is made before the fork.
  std::string program = "tickstone";
  std::string argument = std::string(kChildModeSwitch) + std::string(mode);
  char* argv[] = {program.data(), argument.data(), nullptr};
  std::vector<std::string> environment = child_environment(limits);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  int fork_error = 0;
  const pid_t pid = launcher().launch([&] {
    const pid_t forked = ::fork();
    if (forked == 0) {
      become_child(child_end.get(), errors_write.get(), start_write.get(), limits, parent, argv, envp.data());
    }
    if (forked < 0) fork_error = errno;
    return forked;
  });
  if (pid < 0) return failed("Cannot start the child", fork_error);

  // The start pipe closes at exec; before that the child says what failed.
  start_write = Descriptor();
  const Deadline started_by = std::chrono::steady_clock::now() + limits.start_time;
  // Ends a child that did not start. Not yet waited for, so the number is
  // still the child's; SIGKILL ends a stopped process too.
  const auto end_unstarted = [pid] {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  };
  StartFailure failure{};
  ssize_t told = 0;
  for (;;) {
    pollfd start{start_read.get(), POLLIN, 0};
    const int ready = ::poll(&start, 1, limits.start_time.count() > 0 ? poll_timeout(started_by) : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && std::chrono::steady_clock::now() < started_by) continue;
    if (ready < 0) {
      // The read below would wait without a deadline.
      const int error = errno;
      end_unstarted();
      return failed("Cannot wait for the child to start", error);
    }
    if (ready == 0) {
      // Stopped from outside before its exec, or a machine far too busy.
      end_unstarted();
      return std::unexpected("The child did not reach its program within " + duration_text(limits.start_time) +
                             " and was killed");
    }
    told = ::read(start_read.get(), &failure, sizeof failure);
    if (told < 0 && errno == EINTR) continue;
    break;
  }
  if (told == sizeof failure) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return failed(start_step_text(failure.step), failure.error);
  }

  auto watch = std::make_shared<Watch>();
  watch->pid = pid;
  watch->pidfd = Descriptor(open_pidfd(pid));
  watch->limits = limits;
  watch->on_end = std::move(on_end);
  // Without a pidfd (a kernel before 5.3), the child gets a thread of its own.
  if (!reaper().add(watch)) std::thread([watch] { Watch::reap(watch); }).detach();

  auto impl = std::make_unique<Impl>();
  impl->watch = std::move(watch);
  impl->channel = std::move(parent_end);
  impl->errors = std::move(errors_read);
  ::fcntl(impl->channel.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(impl->errors.get(), F_SETFL, O_NONBLOCK);
  return ChildProcess(std::move(impl));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->kill();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (impl_) impl_->kill();
}

std::expected<void, ChildIoError> ChildProcess::write(std::span<const std::byte> bytes, Deadline deadline) {
  impl_->drain_errors();
  impl_->error_tail.clear();
  while (!bytes.empty()) {
    const ssize_t sent = ::send(impl_->channel.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto ready = impl_->wait_for(POLLOUT, deadline); !ready) return ready;
      continue;
    }
    return std::unexpected(ChildIoError::Ended);
  }
  return {};
}

std::expected<void, ChildIoError> ChildProcess::read(std::span<std::byte> bytes, Deadline deadline) {
  while (!bytes.empty()) {
    const ssize_t received = ::recv(impl_->channel.get(), bytes.data(), bytes.size(), 0);
    if (received > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(received));
      continue;
    }
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto ready = impl_->wait_for(POLLIN, deadline); !ready) return ready;
      continue;
    }
    return std::unexpected(ChildIoError::Ended);
  }
  return {};
}

void ChildProcess::kill() const { impl_->kill(); }

std::optional<ChildEnd> ChildProcess::wait(Deadline deadline) {
  if (impl_->end) return impl_->end;
  Watch& watch = *impl_->watch;
  std::unique_lock lock(watch.mutex);
  if (!watch.ended.wait_until(lock, deadline, [&] { return watch.end.has_value(); })) return std::nullopt;
  ChildEnd end = *watch.end;
  lock.unlock();
  impl_->drain_errors();
  end.last_words = impl_->last_words();
  end.error_tail = impl_->error_tail.size() > kErrorTail ? impl_->error_tail.substr(impl_->error_tail.size() - kErrorTail)
                                                         : impl_->error_tail;
  impl_->end = std::move(end);
  return impl_->end;
}

const ChildLimits& ChildProcess::limits() const { return impl_->watch->limits; }

std::chrono::milliseconds ChildProcess::cpu_time() const {
  Watch& watch = *impl_->watch;
  // The reaping waits for the mutex (Watch::reap), so the number is the
  // child's while it is held.
  const std::lock_guard lock(watch.mutex);
  if (watch.end) return watch.cpu;
  return proc_cpu_time(watch.pid).value_or(std::chrono::milliseconds(0));
}

std::uint32_t ChildProcess::id() const { return static_cast<std::uint32_t>(impl_->watch->pid); }

}  // namespace tickstone::platform
