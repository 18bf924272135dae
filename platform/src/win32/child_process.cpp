/*
 * Runs this same program again as a child process inside a job object that enforces its limits,
 * and talks to it over two pipes with deadlines. Starting sets up the job, its notification port,
 * the pipes and the inherited handles, creates the child suspended, and lets it run only once it
 * is in the job. A detached thread waits for the end, records it in the shared Watch, wakes
 * waiters and calls the handler. Killing ends the whole job and also cancels a transfer that is
 * waiting.
 */
#include "tickstone/platform/child_process.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "child_crash.h"
#include "tickstone/platform/child_mode.h"
#include "win32/child_error.h"
#include "win32/windows_api.h"

namespace tickstone::platform {
namespace {

// What each pipe buffers: a 1920 × 1080 picture is 8 MB.
constexpr DWORD kPipeBuffer = 1 << 20;

// A kernel handle closed with its owner.
class Handle {
public:
  Handle() = default;
  // CreateFileW and CreateNamedPipeW report failure as INVALID_HANDLE_VALUE, other calls as null;
  // folding both into null lets one bool test serve for all.
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  // The parameter is taken by value and swapped, so the handle held before is closed when the
  // parameter goes out of scope.
  Handle& operator=(Handle other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Handle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  [[nodiscard]] HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

private:
  HANDLE handle_ = nullptr;
};

struct Pipe {
  Handle parent;  // overlapped
  Handle child;   // inheritable, synchronous
};

// CreatePipe's anonymous pipes cannot be read or written with a timeout or be
// cancelled; a pipe with a name of its own, opened for overlapped I/O on our
// side, can (CreatePipe itself makes such a named pipe).
std::expected<Pipe, std::string> make_pipe(bool parent_writes) {
  static std::atomic<unsigned> counter = 0;
  // Process id and counter keep names apart: process 1234 makes "...child-1234-0", then
  // "...child-1234-1". FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail if the name is already
  // taken.
  const std::wstring name = L"\\\\.\\pipe\\tickstone-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter++);
  const DWORD direction = parent_writes ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
  Pipe pipe;
  pipe.parent = Handle(CreateNamedPipeW(name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                        kPipeBuffer, kPipeBuffer, 0, nullptr));
  if (!pipe.parent) return std::unexpected(last_error_text());
  // TRUE makes the child's end inheritable; the parent's end, created without such attributes, is
  // not.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opening the other end here connects the pipe, and as it allows one instance, nobody else can
  // connect after that. Without the overlapped flag, this end suits the child's plain blocking
  // reads and writes.
  pipe.child = Handle(CreateFileW(name.c_str(), parent_writes ? GENERIC_READ : GENERIC_WRITE, 0, &inherit,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pipe.child) return std::unexpected(last_error_text());
  return pipe;
}

std::wstring module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and reported with the full buffer size, so only a smaller
    // length means a complete path. The buffer grows from 260 to 520, 1040 and on. A failed call
    // gives length 0 and so an empty path.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

DWORD timeout_ms(ChildProcess::Deadline deadline) {
  // Rounding up keeps a wait from ending before its deadline: 0.2 ms left waits 1 ms.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already past gives 0, a mere poll. The upper bound stays below INFINITE
  // (0xFFFFFFFF), so a far deadline never turns into an endless wait.
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 0x7fffffff));
}

}  // namespace

std::string crash_name(std::uint32_t code) {
  char text[32];
  // An access violation gives "exception 0xC0000005".
  std::snprintf(text, sizeof text, "exception 0x%08X", static_cast<unsigned>(code));
  return text;
}

// What the child's own thread learns when the child ends, shared with the
// ChildProcess, which may be gone by then.
struct Watch {
  // The job kills its processes when its last handle closes, so the Watch must outlive the child;
  // the reaping thread's own reference sees to that.
  Handle job;
  Handle port;  // the job's notifications
  Handle process;
  ChildLimits limits;
  std::atomic<bool> killed = false;
  ChildEndHandler on_end;

  std::mutex mutex;
  std::condition_variable ended;
  std::optional<ChildEnd> end;  // under mutex

  // What the job reported about the child: a limit it went over, if any.
  std::optional<ChildEndReason> limit_reached() const {
    std::optional<ChildEndReason> reason;
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    // The zero timeout drains what is queued without blocking. Other job messages are passed over,
    // and if both limits were reported, the later one wins.
    while (GetQueuedCompletionStatus(port.get(), &message, &key, &detail, 0)) {
      if (message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT) reason = ChildEndReason::OverMemoryLimit;
      if (message == JOB_OBJECT_MSG_END_OF_PROCESS_TIME) reason = ChildEndReason::OverCpuLimit;
    }
    return reason;
  }

  // The body of the child's own thread: notes the end as soon as it comes.
  static void reap(const std::shared_ptr<Watch>& watch) {
    WaitForSingleObject(watch->process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(watch->process.get(), &code);
    ChildEnd end;
    end.code = code;
    // The order matters. A limit message decides whatever the exit code, then our own kill, whose
    // code 1 would otherwise look like a plain exit. Only then is the code judged: 0xC0000005 is a
    // crash, 3 an exit.
    if (const auto limit = watch->limit_reached()) {
      end.reason = *limit;
    } else if (watch->killed) {
      end.reason = ChildEndReason::Killed;
    } else if (code >= 0xC0000000u) {
      // NTSTATUS error codes: an access violation, a stack overflow, a fast fail.
      end.reason = ChildEndReason::Crashed;
    } else {
      end.reason = ChildEndReason::Exited;
    }
    {
      // The lock covers only the assignment. It is released before the notification and the
      // handler, so a slow handler does not hold up a waiter.
      const std::lock_guard lock(watch->mutex);
      watch->end = end;
    }
    watch->ended.notify_all();
    // The handler runs on the detached thread, possibly after the ChildProcess is gone, so
    // whatever it uses must live that long.
    if (watch->on_end) watch->on_end(end);
  }
};

struct ChildProcess::Impl {
  std::shared_ptr<Watch> watch;
  Handle input;   // we write
  Handle output;  // we read
  // Both events are manual-reset. Each transfer resets io_done and uses it for its own operation,
  // so one child has room for one transfer at a time.
  Handle io_done;
  Handle cancel;

  std::expected<void, ChildIoError> transfer(HANDLE pipe, bool writing, std::span<std::byte> bytes,
                                             Deadline deadline) {
    // Moves the whole span or fails; on failure an unknown part of it may already have gone
    // through. An empty span succeeds without touching the pipe.
    while (!bytes.empty()) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = io_done.get();
      ResetEvent(io_done.get());
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      const BOOL started = writing ? WriteFile(pipe, bytes.data(), chunk, nullptr, &overlapped)
                                   : ReadFile(pipe, bytes.data(), chunk, nullptr, &overlapped);
      // An operation that finishes at once also sets the event, so it takes the same path below as
      // a pending one.
      if (!started && GetLastError() != ERROR_IO_PENDING) return std::unexpected(ChildIoError::Ended);
      // When both events are set, the lower index is reported, so a finished operation counts
      // before a cancel.
      const HANDLE waits[2] = {io_done.get(), cancel.get()};
      const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, timeout_ms(deadline));
      DWORD done = 0;
      if (waited != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
        // The system may still use the buffer and the OVERLAPPED on this stack after the cancel
        // request, so this waits until the operation has really ended before returning.
        GetOverlappedResult(pipe, &overlapped, &done, TRUE);
        return std::unexpected(waited == WAIT_TIMEOUT ? ChildIoError::TimedOut : ChildIoError::Ended);
      }
      if (!GetOverlappedResult(pipe, &overlapped, &done, FALSE) || done == 0) {
        return std::unexpected(ChildIoError::Ended);
      }
      bytes = bytes.subspan(done);
    }
    return {};
  }

  void kill() const {
    // Set before the job is terminated, so the reaping thread, woken by the child's end, already
    // sees it.
    watch->killed = true;
    TerminateJobObject(watch->job.get(), 1);
    // Nothing resets this event, so later transfers that have to wait end as well.
    SetEvent(cancel.get());
  }
};

std::expected<ChildProcess, std::string> ChildProcess::start(std::string_view mode, const ChildLimits& limits,
                                                            ChildEndHandler on_end) {
  auto impl = std::make_unique<Impl>();
  impl->watch = std::make_shared<Watch>();
  Watch& watch = *impl->watch;
  watch.limits = limits;
  watch.on_end = std::move(on_end);
  watch.job = Handle(CreateJobObjectW(nullptr, nullptr));
  if (!watch.job) return std::unexpected(last_error_text());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION job_limits{};
  // The second flag lets an unhandled exception end the child without an error dialog that would
  // keep it waiting.
  DWORD flags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  // Zero leaves memory unlimited; the CPU limit below works the same way.
  if (limits.memory_bytes > 0) {
    flags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    job_limits.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memory_bytes);
  }
  // The factor takes the count as seconds: 3 becomes 30,000,000 units. The job counts user-mode
  // time only.
  if (limits.cpu_time.count() > 0) {
    flags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
    // In units of 100 ns.
    job_limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = limits.cpu_time.count() * 10'000'000LL;
  }
  job_limits.BasicLimitInformation.LimitFlags = flags;
  if (!SetInformationJobObject(watch.job.get(), JobObjectExtendedLimitInformation, &job_limits, sizeof job_limits)) {
    return std::unexpected(last_error_text());
  }
  // The port only refines the reason for the end, so the start goes on without one. It is tied to
  // the job before the child joins, so no message is missed.
  watch.port = Handle(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (watch.port) {
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = watch.job.get();
    association.CompletionPort = watch.port.get();
    SetInformationJobObject(watch.job.get(), JobObjectAssociateCompletionPortInformation, &association,
                            sizeof association);
  }
  impl->io_done = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  impl->cancel = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!impl->io_done || !impl->cancel) return std::unexpected(last_error_text());

  auto input = make_pipe(true);
  if (!input) return std::unexpected(input.error());
  auto output = make_pipe(false);
  if (!output) return std::unexpected(output.error());
  // Our standard error, when we have one, as an inheritable copy for the child.
  Handle errors;
  if (const HANDLE ours = GetStdHandle(STD_ERROR_HANDLE); ours != nullptr && ours != INVALID_HANDLE_VALUE) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
      errors = Handle(copy);
    }
  }

  // Only these handles go to the child, whatever else is inheritable.
  std::vector<HANDLE> inherited{input->child.get(), output->child.get()};
  if (errors) inherited.push_back(errors.get());
  SIZE_T list_size = 0;
  // This first call is meant to fail: it only reports the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<std::byte> list_memory(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return std::unexpected(last_error_text());
  // Without the list, CreateProcessW would hand the child every inheritable
  // handle of ours, other children's pipe ends among them: no start then.
  if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    const std::string error = last_error_text();
    DeleteProcThreadAttributeList(list);
    return std::unexpected("Cannot limit the handles the child inherits: " + error);
  }

  STARTUPINFOEXW startup{};
  // The size must be that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT, or the
  // handle list would not be accepted.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input->child.get();
  startup.StartupInfo.hStdOutput = output->child.get();
  startup.StartupInfo.hStdError = errors.get();
  startup.lpAttributeList = list;
  const std::wstring path = module_path();
  // The quotes keep a path with spaces as one argument. The switch and the mode follow unquoted
  // and are widened char by char, which suits ASCII only. CreateProcessW may write to this buffer,
  // so it is not const.
  std::wstring command_line = L"\"" + path + L"\" ";
  for (const char c : kChildModeSwitch) command_line.push_back(static_cast<wchar_t>(c));
  for (const char c : mode) command_line.push_back(static_cast<wchar_t>(c));
  PROCESS_INFORMATION started{};
  // Suspended until it is in the job, so it never runs outside the limits.
  const BOOL created = CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                      nullptr, &startup.StartupInfo, &started);
  // Fetched before the list is deleted, since that call could change the last error.
  const std::string create_error = created ? std::string() : last_error_text();
  DeleteProcThreadAttributeList(list);
  if (!created) return std::unexpected(create_error);
  watch.process = Handle(started.hProcess);
  const Handle thread(started.hThread);
  if (!AssignProcessToJobObject(watch.job.get(), watch.process.get())) {
    const std::string error = last_error_text();
    // The job does not cover this child, so closing the job would leave it suspended for good; it
    // is ended by hand.
    TerminateProcess(watch.process.get(), 1);
    WaitForSingleObject(watch.process.get(), INFINITE);
    return std::unexpected(error);
  }
  ResumeThread(thread.get());
  // The thread holds its own reference to the Watch, so the end is still recorded after the
  // ChildProcess is destroyed.
  std::thread([watch = impl->watch] { Watch::reap(watch); }).detach();
  // Only our ends are kept. The child's ends close on return, so once the child is gone no writer
  // is left and a read fails instead of hanging.
  impl->input = std::move(input->parent);
  impl->output = std::move(output->parent);
  return ChildProcess(std::move(impl));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  // The check keeps a self-move from killing the child. Otherwise the child held so far is killed
  // first, and its thread still reports its end.
  if (this != &other) {
    if (impl_) impl_->kill();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // A moved-from object holds nothing to kill. The destructor does not wait for the child to end.
  if (impl_) impl_->kill();
}

std::expected<void, ChildIoError> ChildProcess::write(std::span<const std::byte> bytes, Deadline deadline) {
  // WriteFile reads the bytes only; the span is const for callers.
  const std::span<std::byte> data(const_cast<std::byte*>(bytes.data()), bytes.size());
  return impl_->transfer(impl_->input.get(), true, data, deadline);
}

std::expected<void, ChildIoError> ChildProcess::read(std::span<std::byte> bytes, Deadline deadline) {
  return impl_->transfer(impl_->output.get(), false, bytes, deadline);
}

void ChildProcess::kill() const { impl_->kill(); }

std::optional<ChildEnd> ChildProcess::wait(Deadline deadline) {
  Watch& watch = *impl_->watch;
  std::unique_lock lock(watch.mutex);
  // The predicate covers an end recorded before this call as well as false wake-ups. A timeout
  // leaves the child running, and later calls return the same end.
  if (!watch.ended.wait_until(lock, deadline, [&] { return watch.end.has_value(); })) return std::nullopt;
  return watch.end;
}

const ChildLimits& ChildProcess::limits() const { return impl_->watch->limits; }

std::chrono::milliseconds ChildProcess::cpu_time() const {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  // The open handle keeps the times readable after the child has ended; a failed query counts as
  // zero.
  if (!GetProcessTimes(impl_->watch->process.get(), &created, &exited, &kernel, &user)) return std::chrono::milliseconds(0);
  const auto ticks = [](const FILETIME& time) {
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  };
  // Ticks are 100 ns, so 25,000,000 of them are 2500 ms. Kernel time is included, so this can
  // exceed the user-time limit.
  return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10'000);
}

// The handle held in the Watch keeps the system from giving this id to another process meanwhile.
std::uint32_t ChildProcess::id() const { return GetProcessId(impl_->watch->process.get()); }

}  // namespace tickstone::platform
