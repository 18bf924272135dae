#pragma once

// Logs how long the steps of a start-up stage take ("Resume", "Startup",
// "Resize"), at Info level under the target "tickstone_core::timing".

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tickstone::timing {

using Clock = std::chrono::steady_clock;

// A duration as "1.5ms", "2s", "750µs" or "12ns": the largest unit in which
// it is at least 1 (seconds, milliseconds, microseconds, nanoseconds), with
// the exact fraction and no trailing zeros.
[[nodiscard]] std::string format_duration(std::chrono::nanoseconds duration);

class StageTimer {
public:
  // `now` reads the monotonic clock; tests give a clock of their own.
  explicit StageTimer(std::string_view name, std::function<Clock::time_point()> now = Clock::now);

  // Logs "{name}: {label} took {time since the last step}" and starts the
  // next step, also when Info records are filtered out.
  void step(std::string_view label);

  // Logs "{name}: total {time since the timer was made}".
  void finish();

  [[nodiscard]] const std::string& name() const { return name_; }

private:
  std::string name_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace tickstone::timing
