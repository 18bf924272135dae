#include "tickstone/joinable_threads.h"

#include <atomic>
#include <chrono>
#include <future>

#include <gtest/gtest.h>

namespace tickstone {
namespace {

using namespace std::chrono_literals;

// wait() answers false while a thread still runs and true once every thread
// is done and joined; join_all() waits for whatever still runs.
TEST(JoinableThreads, WaitTellsWhetherAllAreDoneAndJoinAllWaitsForTheRest) {
  JoinableThreads threads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> finished = 0;
  for (int i = 0; i < 3; ++i) {
    threads.start([released, &finished] {
      released.wait();
      ++finished;
    });
  }
  EXPECT_FALSE(threads.wait(10ms));
  EXPECT_EQ(threads.running(), 3u);
  release.set_value();
  EXPECT_TRUE(threads.wait(10s));
  EXPECT_EQ(finished, 3);
  EXPECT_EQ(threads.running(), 0u);

  std::promise<void> second;
  std::shared_future<void> later = second.get_future().share();
  threads.start([later, &finished] {
    later.wait();
    ++finished;
  });
  std::thread opener([&second] {
    std::this_thread::sleep_for(50ms);
    second.set_value();
  });
  threads.join_all();
  opener.join();
  EXPECT_EQ(finished, 4);
}

}  // namespace
}  // namespace tickstone
