#pragma once

// One run of the real executable, started the way a test needs it: its
// standard error and log file kept in a folder of the test's, its exit code
// waited for with a limit.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickstone::windows::testing {

std::string read_text(const std::filesystem::path& path);

// How soon a key, SIGTERM or the dialog's OK must end a run. Under the
// sanitizers the process ends with their own work after main: LeakSanitizer
// stops every thread, scans the memory and symbolises the one leak it
// suppresses (SDL's desktop-bus start-up), 2 to 3 s of the 4 to 5 s that
// eight such runs at once on eight busy cores took; the optimised build
// ends within a second.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::seconds kPromptEnd{10};
#else
inline constexpr std::chrono::seconds kPromptEnd{5};
#endif

// When a log line was written, from its UTC timestamp
// ("2026-12-17T10:08:30.123Z ..."), or none.
std::optional<std::chrono::system_clock::time_point> logged_time(std::string_view line);

class ProgramRun {
public:
  using Clock = std::chrono::steady_clock;

  // `env` entries come before the inherited ones (getenv takes the first of
  // a name); the log goes to `dir`/run.log at level info unless `env` names
  // another log file. A log an earlier run left there is removed first, so
  // that nothing it holds is read as this run's before the program opens
  // its own. With `pinned_time` the wall clock stands still there;
  // with `address_space_mib` the program runs under that address-space
  // limit, soft and hard, as `ulimit -v` sets it.
  ProgramRun(const std::filesystem::path& dir, std::vector<std::string> args, std::vector<std::string> env = {},
             std::optional<std::string> pinned_time = std::nullopt,
             std::optional<std::uint64_t> address_space_mib = std::nullopt);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // The exit code (128 + the signal for a process ended by one), or none
  // when the program still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds{20});
  [[nodiscard]] bool running();
  // Sends SIGTERM, as a session that ends does.
  void terminate();
  // Ends the process at once; its exit code is then that of SIGKILL.
  void kill();

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] std::string standard_error() const { return read_text(stderr_path_); }
  [[nodiscard]] std::string log() const { return read_text(log_path_); }
  // The log written after `mark`, a size of log() taken before: what the
  // run logged before an action is not taken for what the action brought.
  [[nodiscard]] std::string log_after(std::size_t mark) const;
  [[nodiscard]] Clock::time_point started() const { return started_; }

private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path stderr_path_;
  std::filesystem::path log_path_;
  Clock::time_point started_;
};

}  // namespace tickstone::windows::testing
