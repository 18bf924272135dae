#pragma once

// When to try a failed drawing again. A drawing that failed once (a child
// killed, a machine busy for a moment, too few file handles for a while)
// mostly draws the next time, so the first retry comes a second later; one
// that keeps failing waits twice as long after each failure in a row, up to
// ten minutes, so that a face whose drawing always fails costs its deadline
// once in ten minutes rather than again and again.

#include <algorithm>
#include <chrono>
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
    return wait_;
  }
  // A success ends the row of failures.
  void succeeded() { retry_at_.reset(); }

  // The last try failed, and no try has succeeded since.
  [[nodiscard]] bool failing() const { return retry_at_.has_value(); }
  // A try may be made: none failed, or the wait after the failure is over.
  [[nodiscard]] bool may_try(Clock::time_point now) const { return !retry_at_ || now >= *retry_at_; }

private:
  std::optional<Clock::time_point> retry_at_;
  Clock::duration wait_{};
};

}  // namespace tickstone::clock
