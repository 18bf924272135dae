#include "tickstone/timing/stage_timer.h"

#include <cstdint>

#include "tickstone/log/log.h"

namespace tickstone::timing {
namespace {

const tickstone::log::Target kLog("tickstone_core::timing");

// `whole` units and a fraction of `fraction` out of `scale`, the fraction's
// trailing zeros dropped.
std::string with_fraction(uint64_t whole, uint64_t fraction, uint64_t scale, std::string_view unit) {
  std::string text = std::to_string(whole);
  if (fraction != 0) {
    std::string digits;
    for (uint64_t place = scale / 10; place > 0; place /= 10) {
      digits.push_back(static_cast<char>('0' + (fraction / place) % 10));
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += '.';
    text += digits;
  }
  text += unit;
  return text;
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds duration) {
  const uint64_t nanos = duration.count() < 0 ? 0 : static_cast<uint64_t>(duration.count());
  if (nanos >= 1'000'000'000) return with_fraction(nanos / 1'000'000'000, nanos % 1'000'000'000, 1'000'000'000, "s");
  if (nanos >= 1'000'000) return with_fraction(nanos / 1'000'000, nanos % 1'000'000, 1'000'000, "ms");
  if (nanos >= 1'000) return with_fraction(nanos / 1'000, nanos % 1'000, 1'000, "µs");
  return std::to_string(nanos) + "ns";
}

StageTimer::StageTimer(std::string_view name, Clock::time_point now) : name_(name), start_(now), last_(now) {}

void StageTimer::step(std::string_view label, Clock::time_point now) {
  kLog.info("{}: {} took {}", name_, label, format_duration(now - last_));
  last_ = now;
}

void StageTimer::finish(Clock::time_point now) const {
  kLog.info("{}: total {}", name_, format_duration(now - start_));
}

}  // namespace tickstone::timing
