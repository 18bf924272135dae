#pragma once

// When to try a failed drawing again. A drawing that failed once (a child
// killed, a machine busy for a moment, too few file handles for a while)
// mostly draws the next time, so the first retry comes a second later; one
// that keeps failing waits twice as long after each failure in a row, up to
// ten minutes, so that a face whose drawing always fails costs its deadline
// once in ten minutes rather than again and again. It also counts the
// failures and recoveries of the run, whose first are told at their own
// level and the rest as debug records.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "tickstone/clock/element_renderer.h"

namespace tickstone::clock {

inline constexpr Clock::duration kFirstRetryWait = std::chrono::seconds(1);
inline constexpr Clock::duration kLongestRetryWait = std::chrono::minutes(10);

class RetryWait {
public:
  // A failure at `now`; gives the wait before the next try.
  Clock::duration failed(Clock::time_point now) {
    wait_ = failing() ? std::min(wait_ * 2, kLongestRetryWait) : kFirstRetryWait;
    retry_at_ = now + wait_;
    ++failures_;
    return wait_;
  }
  // A success ends the row of failures; true when there was one.
  bool succeeded() {
    const bool recovered = failing();
    retry_at_.reset();
    if (recovered) ++recoveries_;
    return recovered;
  }

  // The last try failed, and no try has succeeded since.
  [[nodiscard]] bool failing() const { return retry_at_.has_value(); }
  // A try may be made: none failed, or the wait after the failure is over.
  [[nodiscard]] bool may_try(Clock::time_point now) const { return !retry_at_ || now >= *retry_at_; }

  // Failures so far in the run, and rows of them that a success ended.
  [[nodiscard]] std::uint64_t failures() const { return failures_; }
  [[nodiscard]] std::uint64_t recoveries() const { return recoveries_; }

private:
  std::optional<Clock::time_point> retry_at_;
  Clock::duration wait_{};
  std::uint64_t failures_ = 0;
  std::uint64_t recoveries_ = 0;
};

}  // namespace tickstone::clock
