#pragma once

// What tests read from /proc about processes and threads that may end at any
// moment. Once one has been reaped, reading a file of it opened before fails
// (ESRCH), which std::istreambuf_iterator turns into an exception; here it is
// simply no text.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tickstone::platform::testing {

inline std::optional<std::string> read_proc_text(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<std::size_t>(got));
  ::close(fd);
  if (got < 0) return std::nullopt;
  return text;
}

// The children of this process, from each of its threads' lists.
inline std::vector<pid_t> this_process_children() {
  std::vector<pid_t> found;
  std::error_code error;
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
       task.increment(error)) {
    std::istringstream list(read_proc_text(task->path() / "children").value_or(""));
    for (pid_t child = 0; list >> child;) found.push_back(child);
  }
  return found;
}

}  // namespace tickstone::platform::testing
