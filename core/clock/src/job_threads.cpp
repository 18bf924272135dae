#include "job_threads.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "tickstone/clock/workers.h"

namespace tickstone::clock {
namespace {

// Threads are kept joinable, not detached: joining one is the only way to
// know it has left thread exit altogether (LeakSanitizer's exit-time scan
// crashes on a thread caught half-way out).
class JobThreadSet {
 public:
  void start(std::move_only_function<void()> body) {
    const std::lock_guard lock(mutex_);
    reap_finished();
    const auto entry = workers_.emplace(workers_.end());
    try {
      entry->thread = std::thread([this, entry, body = std::move(body)]() mutable {
        body();
        body = nullptr;  // The job's captures go before the thread counts as done.
        const std::lock_guard done_lock(mutex_);
        entry->done = true;
        finished_.notify_all();
      });
    } catch (...) {
      workers_.erase(entry);
      throw;
    }
  }

  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, limit, [this] {
      for (const Worker& worker : workers_) {
        if (!worker.done) return false;
      }
      return true;
    });
    reap_finished();
    return workers_.empty();
  }

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };

  // A done worker has only its thread's exit left; joining it is quick.
  void reap_finished() {
    for (auto it = workers_.begin(); it != workers_.end();) {
      if (it->done) {
        it->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable finished_;
  std::list<Worker> workers_;
};

// Never destroyed: a worker still running when the process ends must find
// its set intact.
JobThreadSet& job_thread_set() {
  static JobThreadSet* const set = new JobThreadSet;
  return *set;
}

}  // namespace

void start_job_thread(std::move_only_function<void()> body) {
  job_thread_set().start(std::move(body));
}

bool wait_for_workers(std::chrono::milliseconds limit) {
  return job_thread_set().wait(limit);
}

}  // namespace tickstone::clock
