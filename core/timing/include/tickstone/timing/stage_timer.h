#pragma once

// Timing of the steps of a start-up stage ("Resume", "Startup", "Resize"),
// logged at Info under "tickstone_core::timing".

#include <chrono>
#include <string>
#include <string_view>

namespace tickstone::timing {

using Clock = std::chrono::steady_clock;

// A duration as the log shows it: the largest unit among s, ms, µs and ns
// that the value reaches, with every significant fractional digit and no
// trailing zeros ("1.5s", "12.030001ms", "250µs", "0ns").
[[nodiscard]] std::string format_duration(std::chrono::nanoseconds duration);

class StageTimer {
public:
  // `name` must outlive the timer (the stages are named by literals).
  explicit StageTimer(std::string_view name, Clock::time_point now = Clock::now());

  // Logs "{name}: {label} took {time since the last step}" and moves the
  // last step on, whether or not Info records are written.
  void step(std::string_view label, Clock::time_point now = Clock::now());
  // Logs "{name}: total {time since the timer was made}".
  void finish(Clock::time_point now = Clock::now()) const;

  [[nodiscard]] std::string_view name() const { return name_; }

private:
  std::string_view name_;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace tickstone::timing
