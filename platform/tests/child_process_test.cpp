// Children of our own: this test program started in its own child modes,
// under limits, with deadlines. Runs on Linux and, as a Windows unit, on Wine.

#include "tickstone/platform/child_process.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tickstone/platform/child_mode.h"

#ifdef _WIN32
#include "win32/windows_api.h"
#else
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "linux/proc_text.h"
#endif

namespace tickstone::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

bool send_text(ParentChannel& parent, std::string_view text) {
  const std::uint32_t size = static_cast<std::uint32_t>(text.size());
  return parent.write(std::as_bytes(std::span(&size, 1))) && parent.write(bytes_of(text));
}

// Each child mode below is a behaviour these tests need of a child.

// Answers every message with the same message until the channel closes.
int echo(ParentChannel& parent) {
  for (;;) {
    std::uint32_t size = 0;
    if (!parent.read(std::as_writable_bytes(std::span(&size, 1)))) return 0;
    std::string text(size, '\0');
    if (!parent.read(std::as_writable_bytes(std::span(text)))) return 1;
    if (!send_text(parent, text)) return 1;
  }
}

// Prints to standard output, which must not reach the channel, then answers.
int chatty(ParentChannel& parent) {
  std::printf("printed on standard output\n");
  std::fflush(stdout);
  return send_text(parent, "answer") ? 0 : 1;
}

int exit_with_3(ParentChannel&) { return 3; }

int abort_with_words(ParentChannel&) {
  std::fprintf(stderr, "first line\nthe last words of the child\n");
  std::fflush(stderr);
  std::abort();
}

// Works for ever.
int spin(ParentChannel&) {
  volatile std::uint64_t counter = 0;
  for (;;) counter = counter + 1;
}

// Takes memory 16 MiB at a time, every page touched, up to 2 GiB, and says
// how far it got: "all" or "refused".
int hog(ParentChannel& parent) {
  std::vector<std::unique_ptr<char[]>> blocks;
  constexpr std::size_t kBlock = std::size_t{16} << 20;
  for (int i = 0; i < 128; ++i) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlock]);
    if (!block) return send_text(parent, "refused") ? 0 : 1;
    std::memset(block.get(), 1, kBlock);
    blocks.push_back(std::move(block));
  }
  return send_text(parent, "all") ? 0 : 1;
}

#ifndef _WIN32
// Reads a descriptor number and says whether it is open in the child.
int descriptor_check(ParentChannel& parent) {
  int fd = -1;
  if (!parent.read(std::as_writable_bytes(std::span(&fd, 1)))) return 1;
  return send_text(parent, ::fcntl(fd, F_GETFD) >= 0 ? "open" : "closed") ? 0 : 1;
}

// Lowers its own hard limits below the ones asked of its child (as `ulimit
// -t 100` and `ulimit -v` would), starts an echoing child under {2 GiB, 600
// s}, and says the limits the child got, from the child's side, and whether
// it answers: "cpu 100 100, memory 1610612736, answers".
int lowered_limits(ParentChannel& parent) {
  const rlimit cpu{100, 100};
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return 1;
#if !defined(__SANITIZE_ADDRESS__)
  const rlimit memory{std::uint64_t{3} << 29, std::uint64_t{3} << 29};
  if (::setrlimit(RLIMIT_AS, &memory) != 0) return 1;
#endif
  auto child = ChildProcess::start("test-echo", {std::uint64_t{2} << 30, 600s});
  if (!child) return send_text(parent, "cannot start: " + child.error()) ? 0 : 1;
  rlimit got{};
  if (::prlimit(static_cast<pid_t>(child->id()), RLIMIT_CPU, nullptr, &got) != 0) return 1;
  std::string said = "cpu " + std::to_string(got.rlim_cur) + " " + std::to_string(got.rlim_max);
  said += ", memory " + std::to_string(child->limits().memory_bytes);
  const std::uint32_t size = 1;
  const auto deadline = Clock::now() + 30s;
  std::array<std::byte, 5> answer{};
  const bool answers = child->write(std::as_bytes(std::span(&size, 1)), deadline) &&
                       child->write(bytes_of("x"), deadline) && child->read(answer, deadline);
  return send_text(parent, said + (answers ? ", answers" : ", silent")) ? 0 : 1;
}

// Starts a spinning child of its own, says its number, and waits.
int grandparent(ParentChannel& parent) {
  auto child = ChildProcess::start("test-spin", {});
  if (!child) return 1;
  if (!send_text(parent, std::to_string(child->id()))) return 1;
  std::this_thread::sleep_for(1h);
  return 0;
}

// Lowers its own hard processor time limit to 1 s (as `ulimit -t 1` would),
// starts three spinning children under ours of 600 s, which the kernel then
// kills with SIGKILL at 1 s, and says how each ended, one a line.
int inherited_cpu_limit(ParentChannel& parent) {
  const rlimit cpu{1, 1};
  if (::setrlimit(RLIMIT_CPU, &cpu) != 0) return 1;
  std::vector<ChildProcess> children;
  for (int i = 0; i < 3; ++i) {
    auto child = ChildProcess::start("test-spin", {0, 600s});
    if (!child) return send_text(parent, "cannot start: " + child.error()) ? 0 : 1;
    children.push_back(std::move(*child));
  }
  std::string said;
  for (ChildProcess& child : children) {
    const auto end = child.wait(Clock::now() + 60s);
    said += (end ? describe(*end) + " after " + std::to_string(child.cpu_time().count()) + " ms" : "still runs") + "\n";
  }
  return send_text(parent, said) ? 0 : 1;
}

// Ignores SIGCHLD, as a parent that did so before it started us leaves it,
// starts a child that exits with code 3, and says how that ended.
int ignoring_children(ParentChannel& parent) {
  if (::signal(SIGCHLD, SIG_IGN) == SIG_ERR) return 1;
  auto child = ChildProcess::start("test-exit-3", {});
  if (!child) return send_text(parent, "cannot start: " + child.error()) ? 0 : 1;
  const auto end = child->wait(Clock::now() + 30s);
  return send_text(parent, end ? describe(*end) : "no end") ? 0 : 1;
}

// Watches two spinning children, then lowers its own limit on descriptors
// below what the thread that reaps them polls, so that its poll fails (more
// descriptors than the limit: EINVAL) for a second, from at the latest when
// the first is killed; the second is killed and waited for after that
// second, the limit still low. Says how both ended, and whether that thread
// spun through the second of failures: "first was killed, second was
// killed, idle".
int reaper_trouble(ParentChannel& parent) {
  auto first = ChildProcess::start("test-spin", {});
  auto second = ChildProcess::start("test-spin", {});
  if (!first || !second) return 1;
  const auto used = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  };
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 1;
  const rlimit one{1, files.rlim_max};
  if (::setrlimit(RLIMIT_NOFILE, &one) != 0) return 1;
  first->kill();
  const auto before = used();
  std::this_thread::sleep_for(1s);
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(used() - before);
  // The poll fails by now; a child that ends meanwhile is reaped between its
  // tries all the same.
  second->kill();
  const auto second_end = second->wait(Clock::now() + 30s);
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return 1;
  const auto first_end = first->wait(Clock::now() + 30s);
  // A thread that spins takes most of a core in that second; one that waits
  // between its tries takes a few milliseconds.
  return send_text(parent, "first " + (first_end ? describe(*first_end) : "still runs") + ", second " +
                               (second_end ? describe(*second_end) : "still runs") + ", " +
                               (spent < 500ms ? "idle" : "spinning (" + std::to_string(spent.count()) + " ms)"))
             ? 0
             : 1;
}

// While set, every child forked in this process stops itself before it
// reaches its program, as a SIGSTOP from outside in that moment would.
std::atomic<bool> stop_forked_children = false;

// Starts a child that stops before its exec with a start time of 500 ms, and
// says how that went, whether the stopped child was left behind, and whether
// the next child starts: "<error>; nothing left; the next starts".
int stopped_before_exec(ParentChannel& parent) {
  if (::pthread_atfork(nullptr, nullptr, [] {
        if (stop_forked_children) ::raise(SIGSTOP);
      }) != 0) {
    return 1;
  }
  stop_forked_children = true;
  auto stopped = ChildProcess::start("test-echo", ChildLimits{.start_time = 500ms});
  stop_forked_children = false;
  std::string said = stopped ? "started" : stopped.error();
  // A reaped child is in no thread's list of children.
  std::string children;
  for (const pid_t child : testing::this_process_children()) children += std::to_string(child) + " ";
  said += children.empty() ? "; nothing left" : "; left: " + children;
  auto next = ChildProcess::start("test-echo", ChildLimits{.start_time = 30s});
  said += next ? "; the next starts" : "; the next fails: " + next.error();
  return send_text(parent, said) ? 0 : 1;
}
#endif

const ChildModeRegistration kEcho("test-echo", &echo);
const ChildModeRegistration kChatty("test-chatty", &chatty);
const ChildModeRegistration kExit("test-exit-3", &exit_with_3);
const ChildModeRegistration kAbort("test-abort", &abort_with_words);
const ChildModeRegistration kSpin("test-spin", &spin);
const ChildModeRegistration kHog("test-hog", &hog);
#ifndef _WIN32
const ChildModeRegistration kDescriptors("test-descriptors", &descriptor_check);
const ChildModeRegistration kGrandparent("test-grandparent", &grandparent);
const ChildModeRegistration kLoweredLimits("test-lowered-limits", &lowered_limits);
const ChildModeRegistration kInheritedCpuLimit("test-inherited-cpu-limit", &inherited_cpu_limit);
const ChildModeRegistration kIgnoringChildren("test-ignoring-children", &ignoring_children);
const ChildModeRegistration kReaperTrouble("test-reaper-trouble", &reaper_trouble);
const ChildModeRegistration kStoppedBeforeExec("test-stopped-before-exec", &stopped_before_exec);
#endif

#if defined(__SANITIZE_ADDRESS__)
// The memory limit is then the sanitizer's own, on resident memory.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Wine runs the job object's limits as no limits.
bool on_wine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

ChildProcess start(std::string_view mode, const ChildLimits& limits = {}) {
  auto child = ChildProcess::start(mode, limits);
  EXPECT_TRUE(child.has_value()) << child.error();
  return std::move(child).value();
}

std::expected<std::string, ChildIoError> receive_text(ChildProcess& child, Clock::duration within = 30s) {
  const auto deadline = Clock::now() + within;
  std::uint32_t size = 0;
  if (auto read = child.read(std::as_writable_bytes(std::span(&size, 1)), deadline); !read) {
    return std::unexpected(read.error());
  }
  std::string text(size, '\0');
  if (auto read = child.read(std::as_writable_bytes(std::span(text)), deadline); !read) {
    return std::unexpected(read.error());
  }
  return text;
}

ChildEnd end_of(ChildProcess& child) {
  const auto end = child.wait(Clock::now() + 30s);
  EXPECT_TRUE(end.has_value()) << "the child did not end";
  return end.value_or(ChildEnd{});
}

TEST(ChildProcess, TalksOverItsChannel) {
  ChildProcess child = start("test-echo");
  for (const std::string& text : {std::string("first"), std::string(3 << 20, 'x'), std::string()}) {
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());
    const auto deadline = Clock::now() + 30s;
    ASSERT_TRUE(child.write(std::as_bytes(std::span(&size, 1)), deadline).has_value());
    ASSERT_TRUE(child.write(bytes_of(text), deadline).has_value());
    EXPECT_EQ(receive_text(child).value_or("(failed)"), text);
  }
  EXPECT_GT(child.id(), 0u);
}

TEST(ChildProcess, StandardOutputOfTheChildStaysOutOfTheChannel) {
  ChildProcess child = start("test-chatty");
  EXPECT_EQ(receive_text(child).value_or("(failed)"), "answer");
  const ChildEnd end = end_of(child);
  EXPECT_EQ(end.reason, ChildEndReason::Exited);
  EXPECT_EQ(end.code, 0u);
}

TEST(ChildProcess, TellsHowItEnded) {
  ChildProcess exited = start("test-exit-3");
  const ChildEnd exit_end = end_of(exited);
  EXPECT_EQ(exit_end.reason, ChildEndReason::Exited);
  EXPECT_EQ(exit_end.code, 3u);
  EXPECT_EQ(describe(exit_end), "exited with code 3");
  // Reading from a child that has gone fails at once.
  EXPECT_EQ(receive_text(exited).error(), ChildIoError::Ended);

  ChildProcess aborted = start("test-abort");
  const ChildEnd abort_end = end_of(aborted);
#ifdef _WIN32
  // The C runtime's abort() ends the process with code 3.
  EXPECT_EQ(abort_end.reason, ChildEndReason::Exited);
  EXPECT_EQ(abort_end.code, 3u);
#else
  EXPECT_EQ(abort_end.reason, ChildEndReason::Crashed);
  EXPECT_EQ(abort_end.code, static_cast<std::uint32_t>(SIGABRT));
  EXPECT_EQ(describe(abort_end), "crashed (signal 6, SIGABRT)");
  EXPECT_EQ(abort_end.last_words, "the last words of the child");
#endif
}

TEST(ChildProcess, ADeadlineStopsWaitingAndKillEndsTheChild) {
  ChildProcess child = start("test-spin");
  const auto started = Clock::now();
  EXPECT_EQ(receive_text(child, 300ms).error(), ChildIoError::TimedOut);
  EXPECT_GE(Clock::now() - started, 300ms);
  EXPECT_FALSE(child.wait(Clock::now() + 10ms).has_value()) << "it still runs";
  child.kill();
  const ChildEnd end = end_of(child);
  EXPECT_EQ(end.reason, ChildEndReason::Killed);
  EXPECT_EQ(describe(end), "was killed");
}

TEST(ChildProcess, KillFromAnotherThreadWakesAReader) {
  ChildProcess child = start("test-spin");
  std::thread killer([&child] {
    std::this_thread::sleep_for(200ms);
    child.kill();
  });
  const auto started = Clock::now();
  EXPECT_EQ(receive_text(child, 60s).error(), ChildIoError::Ended);
  EXPECT_LT(Clock::now() - started, 30s);
  killer.join();
  EXPECT_EQ(end_of(child).reason, ChildEndReason::Killed);
}

// What an end handler was told, for a test to wait for.
class EndNotice {
public:
  ChildEndHandler handler() {
    return [this](const ChildEnd& end) {
      const std::lock_guard lock(mutex_);
      end_ = end;
      told_.notify_all();
    };
  }
  std::optional<ChildEnd> wait(Clock::duration within = 30s) {
    std::unique_lock lock(mutex_);
    told_.wait_for(lock, within, [&] { return end_.has_value(); });
    return end_;
  }

private:
  std::mutex mutex_;
  std::condition_variable told_;
  std::optional<ChildEnd> end_;
};

// A child process that has ended and been reaped is gone from the system;
// one that has ended unreaped stays as a zombie.
bool gone(std::uint32_t id) {
#ifdef _WIN32
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#else
  return ::kill(static_cast<pid_t>(id), 0) != 0;
#endif
}

TEST(ChildProcess, AnEndedChildIsReapedAndReportedWithoutBeingWaitedFor) {
  EndNotice notice;
  auto child = ChildProcess::start("test-exit-3", {}, notice.handler());
  ASSERT_TRUE(child.has_value()) << child.error();
  const auto end = notice.wait();
  ASSERT_TRUE(end.has_value()) << "no end was reported";
  EXPECT_EQ(describe(*end), "exited with code 3");
  EXPECT_TRUE(gone(child->id())) << "the child was not reaped";
  EXPECT_EQ(end_of(*child).code, 3u);
}

TEST(ChildProcess, MoveAssignmentEndsTheChildItReplaces) {
  EndNotice notice;
  auto first = ChildProcess::start("test-spin", {}, notice.handler());
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::uint32_t first_id = first->id();
  *first = start("test-echo");
  const auto end = notice.wait();
  ASSERT_TRUE(end.has_value()) << "the replaced child still runs";
  EXPECT_EQ(describe(*end), "was killed");
  for (const auto limit = Clock::now() + 30s; !gone(first_id) && Clock::now() < limit;) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(gone(first_id)) << "the replaced child was not reaped";
  // The object now holds the second child.
  const std::uint32_t size = 2;
  const auto deadline = Clock::now() + 30s;
  ASSERT_TRUE(first->write(std::as_bytes(std::span(&size, 1)), deadline).has_value());
  ASSERT_TRUE(first->write(bytes_of("ok"), deadline).has_value());
  EXPECT_EQ(receive_text(*first).value_or("(failed)"), "ok");
}

TEST(ChildProcess, DestroyingARunningChildDoesNotWaitForItsEnd) {
  EndNotice notice;
  {
    auto child = ChildProcess::start("test-spin", {}, notice.handler());
    ASSERT_TRUE(child.has_value()) << child.error();
  }
  const auto end = notice.wait();
  ASSERT_TRUE(end.has_value()) << "the child outlived its object";
  EXPECT_EQ(end->reason, ChildEndReason::Killed);
}

TEST(ChildProcess, ProcessorTimeLimitEndsARunaway) {
  if (on_wine()) GTEST_SKIP() << "Wine does not enforce a job's processor time limit";
  ChildProcess child = start("test-spin", ChildLimits{0, 1s});
  const ChildEnd end = end_of(child);
  EXPECT_EQ(end.reason, ChildEndReason::OverCpuLimit) << describe(end);
  EXPECT_EQ(describe(end), "went over its processor time limit");
  EXPECT_GE(child.cpu_time(), 900ms);
}

TEST(ChildProcess, MemoryLimitStopsAHog) {
  if (on_wine()) GTEST_SKIP() << "Wine does not enforce a job's memory limit";
  // A child without a limit gets all it asks for.
  ChildProcess free = start("test-hog");
  EXPECT_EQ(receive_text(free, 60s).value_or("(failed)"), "all");
  // Under a limit its allocations fail, or (under AddressSanitizer, whose
  // limit is on resident memory) it is stopped.
  ChildProcess limited = start("test-hog", ChildLimits{std::uint64_t{512} << 20, 0s});
  const auto answer = receive_text(limited, 60s);
  if (answer) {
    EXPECT_EQ(*answer, "refused");
  } else {
    // AddressSanitizer ends a process over its limit with exit code 1.
    const ChildEnd end = end_of(limited);
    EXPECT_FALSE(end.reason == ChildEndReason::Exited && end.code == 0) << describe(end);
  }
}

#ifndef _WIN32
TEST(ChildProcess, InheritsNoOtherDescriptor) {
  // Deliberately without close-on-exec, at a number the child does not use.
  const int inheritable = ::dup2(2, 100);
  ASSERT_EQ(inheritable, 100);
  ChildProcess child = start("test-descriptors");
  ASSERT_TRUE(child.write(std::as_bytes(std::span(&inheritable, 1)), Clock::now() + 30s).has_value());
  EXPECT_EQ(receive_text(child).value_or("(failed)"), "closed");
  ::close(inheritable);
}

TEST(ChildProcess, AChildKilledFromOutsideIsReportedSoNotAsOverItsTimeLimit) {
  // Under a processor time limit, whose end at the hard limit is SIGKILL too.
  EndNotice notice;
  auto child = ChildProcess::start("test-spin", {0, 600s}, notice.handler());
  ASSERT_TRUE(child.has_value()) << child.error();
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(::kill(static_cast<pid_t>(child->id()), SIGKILL), 0);
  const auto told = notice.wait();
  ASSERT_TRUE(told.has_value()) << "no end was reported";
  EXPECT_EQ(told->reason, ChildEndReason::KilledFromOutside);
  EXPECT_TRUE(gone(child->id())) << "the child was left a zombie";
  const ChildEnd end = end_of(*child);
  EXPECT_EQ(end.reason, ChildEndReason::KilledFromOutside);
  EXPECT_EQ(describe(end), "was killed from outside (signal 9, SIGKILL)");
}

TEST(ChildProcess, HardLimitsLowerThanOursAreTakenNotFailedOn) {
  ChildProcess parent = start("test-lowered-limits");
  // Under AddressSanitizer the address space is not limited, and ours stands.
  const std::string memory = std::to_string(kSanitized ? std::uint64_t{2} << 30 : std::uint64_t{3} << 29);
  EXPECT_EQ(receive_text(parent).value_or("(failed)"), "cpu 100 100, memory " + memory + ", answers");
}

TEST(ChildProcess, TheKernelsKillAtAnInheritedProcessorTimeLimitIsNamedAsTheLimit) {
  ChildProcess parent = start("test-inherited-cpu-limit");
  const auto said = receive_text(parent, 120s);
  ASSERT_TRUE(said.has_value());
  // How close to the limit the kernel's kill came, for the slack's margin.
  std::cout << *said;
  std::istringstream lines(*said);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(line.starts_with("went over its processor time limit after ")) << line;
  }
  EXPECT_EQ(count, 3) << *said;
}

TEST(ChildProcess, ChildrenOfAProcessThatIgnoresSigchldAreStillReapedByUs) {
  ChildProcess parent = start("test-ignoring-children");
  EXPECT_EQ(receive_text(parent).value_or("(failed)"), "exited with code 3");
}

TEST(ChildProcess, TheReaperWaitsBetweenFailedPollsAndSaysSoOnce) {
  ChildProcess parent = start("test-reaper-trouble");
  EXPECT_EQ(receive_text(parent, 60s).value_or("(failed)"), "first was killed, second was killed, idle");
  const ChildEnd end = end_of(parent);
  EXPECT_EQ(end.error_tail,
            "Cannot watch the child processes for their ends: Invalid argument (os error 22); trying again at least "
            "every 1 s\n");
}

TEST(ChildProcess, AChildStoppedBeforeItsProgramFailsTheStartAtItsDeadline) {
  ChildProcess parent = start("test-stopped-before-exec");
  EXPECT_EQ(receive_text(parent, 60s).value_or("(failed)"),
            "The child did not reach its program within 500 ms and was killed; nothing left; the next starts");
}

TEST(ChildProcess, ProcessorTimeIsReadWhileTheChildIsKilledAndAfter) {
  // Read as often as possible while the child is killed and reaped: the
  // read must neither fail nor throw whenever the reaping comes.
  for (int round = 0; round < 20; ++round) {
    ChildProcess child = start("test-spin");
    std::atomic<bool> ended = false;
    std::atomic<std::int64_t> reads = 0;
    std::thread reader([&] {
      while (!ended) {
        (void)child.cpu_time();
        ++reads;
      }
    });
    // The reader is under way before the kill: on a busy machine its thread
    // can start late.
    while (reads == 0) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);
    child.kill();
    const ChildEnd end = end_of(child);
    ended = true;
    reader.join();
    EXPECT_EQ(end.reason, ChildEndReason::Killed);
  }
}

TEST(ChildProcess, DiesWithItsParent) {
  ChildProcess parent = start("test-grandparent");
  const auto number = receive_text(parent);
  ASSERT_TRUE(number.has_value());
  const pid_t grandchild = std::stoi(*number);
  ASSERT_EQ(::kill(grandchild, 0), 0) << "the grandchild runs";
  parent.kill();
  (void)end_of(parent);
  // Reparented and reaped by init once the parent-death signal has killed it.
  const auto deadline = Clock::now() + 30s;
  bool gone = false;
  while (!gone && Clock::now() < deadline) {
    char state = '?';
    if (FILE* stat = std::fopen(("/proc/" + std::to_string(grandchild) + "/stat").c_str(), "r")) {
      (void)std::fscanf(stat, "%*d %*s %c", &state);
      std::fclose(stat);
    }
    gone = state == '?' || state == 'Z' || state == 'X';
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone) << "the grandchild outlived its parent";
}
#endif

TEST(ChildMode, UnknownModesAndOtherArgumentsAreNotChildModes) {
  char program[] = "program";
  char other[] = "--gtest_brief=1";
  char* plain[] = {program, other, nullptr};
  EXPECT_FALSE(run_child_mode(2, plain).has_value());
  EXPECT_FALSE(run_child_mode(1, plain).has_value());
}

}  // namespace
}  // namespace tickstone::platform
