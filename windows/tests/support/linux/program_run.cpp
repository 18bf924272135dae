/*
 * Starts the program under test as a child process and lets a test watch its log, wait for its end
 * or stop it. The constructor builds the command line from the outside in, so an address-space
 * limit wraps a pinned clock, which wraps the executable. Child state lives in the pid and the
 * stored exit code, and running() is what fills in that code for wait(), terminate() and kill().
 */
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace tickstone::windows::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProgramRun::ProgramRun(const fs::path& dir, std::vector<std::string> args, std::vector<std::string> env,
                       std::optional<std::string> pinned_time, std::optional<std::uint64_t> address_space_mib)
    : stderr_path_(dir / "stderr.txt"), log_path_(dir / "run.log") {
  std::error_code ignored;
  // A log left in the directory by an earlier run would otherwise be read as this run's; a missing
  // file is no error here.
  fs::remove(log_path_, ignored);
  std::vector<std::string> argv;
  // The shift turns MiB into bytes: 512 becomes 536870912.
  if (address_space_mib) {
    // util-linux's prlimit sets the limit on itself and runs the rest in its place.
    argv = {"prlimit", "--as=" + std::to_string(*address_space_mib << 20), "--"};
  }
  if (pinned_time) {
    // The wall clock stands still at the pinned time; the monotonic clock
    // runs on, so the program still paces its frames.
    argv.insert(argv.end(), {"faketime", "-f", *pinned_time});
    env.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
    env.push_back("TZ=UTC");
  }
  argv.push_back(TICKSTONE_EXECUTABLE);
  for (auto& a : args) argv.push_back(std::move(a));
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The prefix also matches TICKSTONE_LOG_FILE, so neither inherited setting reaches the child.
    if (entry.starts_with("TICKSTONE_LOG")) continue;
    environment.emplace_back(entry);
  }
  // The test's own settings come first: getenv takes the first of a name.
  for (auto& e : env) environment.insert(environment.begin(), std::move(e));
  environment.push_back("TICKSTONE_LOG_FILE=" + log_path_.string());
  environment.push_back("TICKSTONE_LOG=info");

  // These arrays only point into argv and environment, so both must stay unchanged until the spawn
  // returns.
  std::vector<char*> argv_c;
  for (auto& a : argv) argv_c.push_back(a.data());
  argv_c.push_back(nullptr);
  std::vector<char*> env_c;
  for (auto& e : environment) env_c.push_back(e.data());
  env_c.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int spawned = posix_spawnp(&pid_, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << argv_c[0];
  if (spawned != 0) pid_ = -1;
  started_ = Clock::now();
}

ProgramRun::~ProgramRun() {
  // A stored exit code means the child has been reaped and its pid may belong to another process,
  // so no signal is sent then.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string ProgramRun::log_after(std::size_t mark) const {
  std::string text = log();
  return text.size() > mark ? text.substr(mark) : std::string();
}

// The state is checked before the deadline, so even a zero limit notices a finished child. On
// timeout the child keeps running.
std::optional<int> ProgramRun::wait(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (running()) {
    if (Clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return exit_code_;
}

bool ProgramRun::running() {
  if (exit_code_) return false;
  if (pid_ <= 0) {
    exit_code_ = 127;
    return false;
  }
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    // Death by signal is reported as a shell does: SIGKILL, 9, gives 137.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

void ProgramRun::terminate() {
  if (running()) ::kill(pid_, SIGTERM);
}

void ProgramRun::kill() {
  if (running()) ::kill(pid_, SIGKILL);
}

std::optional<std::chrono::system_clock::time_point> logged_time(std::string_view line) {
  const std::string head(line.substr(0, 24));
  std::tm when{};
  int millis = 0;
  if (std::sscanf(head.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &when.tm_year, &when.tm_mon, &when.tm_mday,
                  &when.tm_hour, &when.tm_min, &when.tm_sec, &millis) != 7) {
    return std::nullopt;
  }
  // struct tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2; timegm then
  // reads the fields as UTC.
  when.tm_year -= 1900;
  when.tm_mon -= 1;
  return std::chrono::system_clock::from_time_t(::timegm(&when)) + std::chrono::milliseconds(millis);
}

}  // namespace tickstone::windows::testing
