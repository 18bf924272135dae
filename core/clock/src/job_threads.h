#pragma once

// The threads that run the clock's jobs (preparation, restyling, full-size
// backgrounds) off the event-loop thread; the rasteriser's own server in
// the child process is another thing (core/svg/src/raster_server.cpp).

#include <functional>
#include <system_error>

#include "tickstone/log/log.h"

namespace tickstone::clock {

// Starts `body` on a new job thread (see tickstone/clock/workers.h). Throws
// std::system_error when no thread can be started.
void start_job_thread(std::move_only_function<void()> body);

// Runs `body(job)` on a job thread that owns the job. A body that throws,
// or a thread that cannot be started, drops the job and its sender unsent:
// the receiver then finds the channel closed, as for a job that died.
template <typename Job>
void spawn_job(Job job, void (*body)(Job)) {
  try {
    start_job_thread([job = std::move(job), body]() mutable {
      try {
        body(std::move(job));
      } catch (...) {
        // Reported through the closed channel.
      }
    });
  } catch (const std::system_error& error) {
    static const tickstone::log::Target log("tickstone_core::renderer::svg::renderer");
    log.warn("Could not start a worker thread: {}", error.what());
  }
}

}  // namespace tickstone::clock
