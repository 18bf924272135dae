#pragma once

// Threads that are started for one task each and kept joinable, not
// detached: joining a thread is the only way to know it has left its exit
// altogether, and LeakSanitizer's exit-time scan crashes on a thread caught
// half-way out of it.

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace tickstone {

class JoinableThreads {
public:
  JoinableThreads() = default;
  JoinableThreads(const JoinableThreads&) = delete;
  JoinableThreads& operator=(const JoinableThreads&) = delete;
  // The threads still running are joined.
  ~JoinableThreads() { join_all(); }

  // Starts `body` on a thread of its own; threads that have finished are
  // joined first. Throws std::system_error when no thread can be started.
  void start(std::move_only_function<void()> body);
  // Waits at most `limit` for every thread to finish; true when all have
  // (and are joined).
  bool wait(std::chrono::milliseconds limit);
  // Joins every thread, however long they take.
  void join_all();
  // How many threads have not finished their body yet.
  [[nodiscard]] std::size_t running();

private:
  struct Entry {
    std::thread thread;
    bool done = false;
  };

  // A done thread has only its exit left; joining it is quick. Under mutex_.
  void join_finished();

  std::mutex mutex_;
  std::condition_variable finished_;
  std::list<Entry> threads_;
};

}  // namespace tickstone
