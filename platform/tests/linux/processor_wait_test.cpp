// The meter of this process's wait for a processor, with threads that
// compete for one processor of their own making.

#include "tickstone/platform/processor_wait.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tickstone::platform {
namespace {

using namespace std::chrono_literals;

// Keeps the calling thread on `cpu` alone.
bool pin_to(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// Three threads that keep one processor busy for 300 ms: each is ready all
// that time and runs a third of it, so together they wait about 600 ms. The
// total counts it, keeps it after the threads have ended, and never goes down.
TEST(ProcessorWaitMeter, CountsTheWaitOfThreadsThatShareAProcessorAndKeepsItAfterThem) {
  ProcessorWaitMeter meter;
  const std::chrono::nanoseconds before = meter.total();
  const int cpu = sched_getcpu();
  ASSERT_GE(cpu, 0);
  std::atomic<bool> pinned_all = true;
  std::vector<std::thread> spinners;
  for (int i = 0; i < 3; ++i) {
    spinners.emplace_back([&] {
      if (!pin_to(cpu)) pinned_all = false;
      const auto end = std::chrono::steady_clock::now() + 300ms;
      while (std::chrono::steady_clock::now() < end) {
      }
    });
  }
  std::this_thread::sleep_for(150ms);
  const std::chrono::nanoseconds during = meter.total();
  for (std::thread& spinner : spinners) spinner.join();
  ASSERT_TRUE(pinned_all) << "a thread could not be kept on one processor";
  const std::chrono::nanoseconds after = meter.total();
  EXPECT_GE(during, before);
  EXPECT_GE(after, during);
  EXPECT_GE(after - before, 200ms) << "waited "
                                   << std::chrono::duration_cast<std::chrono::milliseconds>(after - before).count()
                                   << " ms";
  EXPECT_GE(meter.total(), after) << "the ended threads' wait stays counted";
}

}  // namespace
}  // namespace tickstone::platform
