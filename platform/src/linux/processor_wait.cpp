#include "tickstone/platform/processor_wait.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "linux/descriptor.h"

namespace tickstone::platform {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

// The second of the three numbers of /proc/<pid>/task/<tid>/schedstat: the
// nanoseconds the thread has spent on a run queue, ready but not running.
// Nothing when the file cannot be read (the thread has just ended).
std::optional<std::chrono::nanoseconds> run_queue_wait(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  char text[128];
  const ssize_t size = ::read(file.get(), text, sizeof text);
  if (size <= 0) return std::nullopt;
  std::string_view rest(text, static_cast<std::size_t>(size));
  const std::size_t gap = rest.find(' ');
  if (gap == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(gap + 1);
  std::int64_t nanos = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), nanos);
  if (error != std::errc() || nanos < 0) return std::nullopt;
  return std::chrono::nanoseconds(nanos);
}

}  // namespace

std::chrono::nanoseconds ProcessorWaitMeter::total() {
  const std::unique_ptr<DIR, DirectoryCloser> tasks(::opendir("/proc/self/task"));
  if (!tasks) return total_;
  std::map<std::int64_t, std::chrono::nanoseconds> seen;
  while (const dirent* entry = ::readdir(tasks.get())) {
    const std::string_view name(entry->d_name);
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (error != std::errc() || end != name.data() + name.size()) continue;
    const auto wait = run_queue_wait("/proc/self/task/" + std::string(name) + "/schedstat");
    if (!wait) continue;
    // A thread seen for the first time counts its whole wait, and so does
    // one whose wait went down: a thread's wait only grows, so that is a new
    // thread with the number of one that has ended.
    const auto known = threads_.find(id);
    const std::chrono::nanoseconds before =
        known != threads_.end() && known->second <= *wait ? known->second : std::chrono::nanoseconds(0);
    total_ += *wait - before;
    seen.emplace(id, *wait);
  }
  threads_ = std::move(seen);
  return total_;
}

}  // namespace tickstone::platform
