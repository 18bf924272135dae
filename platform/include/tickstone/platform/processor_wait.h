#pragma once

// How long this process's threads have been ready to run while every
// processor was taken: on a machine with more work than processors, the
// time they lost to the others. A frame that mostly waited so tells a busy
// machine from a frame that is merely long.

#include <chrono>
#include <cstdint>
#include <map>

namespace tickstone::platform {

class ProcessorWaitMeter {
public:
  // The waiting of every thread seen so far, in all: never less than the
  // last answer, a thread that has ended keeping what it had waited. Zero
  // where the system does not tell (Windows, where nothing needs it).
  [[nodiscard]] std::chrono::nanoseconds total();

private:
  // Each live thread's wait when last read, by thread id.
  std::map<std::int64_t, std::chrono::nanoseconds> threads_;
  std::chrono::nanoseconds total_{0};
};

}  // namespace tickstone::platform
