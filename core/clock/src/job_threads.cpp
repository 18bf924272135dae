#include "job_threads.h"

#include "tickstone/clock/workers.h"
#include "tickstone/joinable_threads.h"

namespace tickstone::clock {
namespace {

// Never destroyed: a job still running when the process ends must find its
// set intact.
JoinableThreads& job_thread_set() {
  static JoinableThreads* const set = new JoinableThreads;
  return *set;
}

}  // namespace

void start_job_thread(std::move_only_function<void()> body) {
  job_thread_set().start(std::move(body));
}

bool wait_for_workers(std::chrono::milliseconds limit) {
  return job_thread_set().wait(limit);
}

std::size_t running_workers() { return job_thread_set().running(); }

}  // namespace tickstone::clock
