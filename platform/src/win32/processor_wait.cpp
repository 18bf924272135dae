#include "tickstone/platform/processor_wait.h"

namespace tickstone::platform {

// Windows does not count a thread's time on the ready queue where a program
// can read it cheaply; the rest it serves (an X server starved by a busy
// machine) has no counterpart there either.
std::chrono::nanoseconds ProcessorWaitMeter::total() { return total_; }

}  // namespace tickstone::platform
