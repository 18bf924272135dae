/*
 * Each started task gets a list entry that its own thread marks done under mutex_; start and wait
 * join the marked ones, and join_all takes the whole list.
 */
#include "tickstone/joinable_threads.h"

#include <algorithm>

namespace tickstone {

void JoinableThreads::start(std::move_only_function<void()> body) {
  // Held until the thread is stored in its entry: a body that ends at once blocks on mutex_ and
  // cannot be marked done too early.
  const std::lock_guard lock(mutex_);
  join_finished();
  const auto entry = threads_.emplace(threads_.end());
  try {
    entry->thread = std::thread([this, entry, body = std::move(body)]() mutable {
      body();
      body = nullptr;  // The task's captures go before the thread counts as done.
      const std::lock_guard done_lock(mutex_);
      entry->done = true;
      finished_.notify_all();
    });
  } catch (...) {
    threads_.erase(entry);
    throw;
  }
}

bool JoinableThreads::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  finished_.wait_for(lock, limit, [this] { return std::ranges::all_of(threads_, &Entry::done); });
  join_finished();
  return threads_.empty();
}

void JoinableThreads::join_all() {
  std::list<Entry> threads;
  {
    const std::lock_guard lock(mutex_);
    // Swapping keeps the captured iterators valid, and the joins run without the lock, which
    // ending threads still need to mark themselves done.
    threads.swap(threads_);
  }
  for (Entry& entry : threads) entry.thread.join();
}

std::size_t JoinableThreads::running() {
  const std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::ranges::count(threads_, false, &Entry::done));
}

void JoinableThreads::join_finished() {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tickstone
