/*
 * Writes durations as short texts and logs a stage's steps with them. Both kinds of record go
 * through format_duration, which picks the unit and leaves the digits to scaled. Steps measure
 * from the step before, the total from the constructor's reading.
 */
#include "tickstone/timing/stage_timer.h"

#include <cstdint>

#include <fmt/format.h>

#include "tickstone/log/log.h"

namespace tickstone::timing {
namespace {

const tickstone::log::Target kLog("tickstone_core::timing");

// The whole part, then the fraction's digits without trailing zeros.
std::string scaled(std::uint64_t nanos, std::uint64_t unit, int digits, std::string_view suffix) {
  std::string text = std::to_string(nanos / unit);
  std::uint64_t fraction = nanos % unit;
  if (fraction != 0) {
    // Padding to the unit's width keeps leading zeros: 1'000'000'001 ns in seconds leaves 1,
    // written as 000000001. 2250 ms leaves 250000000, trimmed to 25.
    std::string frac = fmt::format("{:0{}}", fraction, digits);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    text += '.';
    text += frac;
  }
  text += suffix;
  return text;
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds duration) {
  const auto nanos = static_cast<std::uint64_t>(std::max<std::int64_t>(0, duration.count()));
  if (nanos >= 1'000'000'000) return scaled(nanos, 1'000'000'000, 9, "s");
  if (nanos >= 1'000'000) return scaled(nanos, 1'000'000, 6, "ms");
  if (nanos >= 1'000) return scaled(nanos, 1'000, 3, "\xC2\xB5s");
  return std::to_string(nanos) + "ns";
}

// Members are initialised in declaration order, so now_ must stay declared before start_, and
// start_ before last_.
StageTimer::StageTimer(std::string_view name, std::function<Clock::time_point()> now)
    : name_(name), now_(std::move(now)), start_(now_()), last_(start_) {}

void StageTimer::step(std::string_view label) {
  const Clock::time_point now = now_();
  kLog.info("{}: {} took {}", name_, label, format_duration(now - last_));
  // Takes the reading from before the logging, so the time spent on the record counts towards the
  // next step.
  last_ = now;
}

void StageTimer::finish() { kLog.info("{}: total {}", name_, format_duration(now_() - start_)); }

}  // namespace tickstone::timing
