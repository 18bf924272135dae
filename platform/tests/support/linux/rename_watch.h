#pragma once

// Counts the renames within a folder: each write of the Linux registry file
// renames a new temporary file over it.

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace tickstone::platform::testing {

class RenameWatch {
public:
  explicit RenameWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // The events name the file moved away: a fresh temporary name each time.
    // Events for the one target name could be merged by the kernel, which
    // folds an event into an identical one still waiting to be read.
    if (fd_ >= 0) watched_ = ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM) >= 0;
  }
  ~RenameWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  RenameWatch(const RenameWatch&) = delete;
  RenameWatch& operator=(const RenameWatch&) = delete;

  [[nodiscard]] bool watching() const { return watched_; }

  // The renames since the watch began.
  int count() {
    alignas(inotify_event) char buffer[4096];
    ssize_t size;
    while ((size = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_MOVED_FROM) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

private:
  int fd_;
  bool watched_ = false;
  int count_ = 0;
};

}  // namespace tickstone::platform::testing
