#pragma once

#include <system_error>
#include <thread>

#include "tickstone/log/log.h"

namespace tickstone::clock {

// Runs `body(job)` on a new detached thread that owns the job. A body that
// throws, or a thread that cannot be started, drops the job and its sender
// unsent: the receiver then finds the channel closed, as for a job that died.
template <typename Job>
void spawn_worker(Job job, void (*body)(Job)) {
  try {
    std::thread([job = std::move(job), body]() mutable {
      try {
        body(std::move(job));
      } catch (...) {
        // Reported through the closed channel.
      }
    }).detach();
  } catch (const std::system_error& error) {
    static const tickstone::log::Target log("tickstone_core::renderer::svg::renderer");
    log.warn("Could not start a worker thread: {}", error.what());
  }
}

}  // namespace tickstone::clock
