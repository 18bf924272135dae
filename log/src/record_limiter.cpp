/*
 * Decides for each log record whether it is written, and turns what is held back into counts.
 * admit first sweeps for counts that have come due, lets debug and trace through, then looks for
 * the record among those remembered: a repeat is only counted, while a new one must pass its
 * budget before it is remembered. Counts leave through `due`, which the caller writes before the
 * record itself. Nothing here takes a lock, so calls must come one at a time, as they do under
 * FilterSink's mutex.
 */
#include "record_limiter.h"

#include <algorithm>

#include <spdlog/fmt/fmt.h>

namespace tickstone::log::detail {
namespace {

// Due counts are looked for at most this often, so that a count whose record
// is not seen again is still written about a minute after it came due.
constexpr std::chrono::seconds kSweepPeriod{1};

// Whole seconds, rounded up: the counted records all fall in the last that many.
std::int64_t seconds_since(Time since, Time now) {
  // 59.2 s gives 60; two equal times would give 0, so the result is raised to 1.
  const auto elapsed = std::chrono::ceil<std::chrono::seconds>(now - since).count();
  return std::max<std::int64_t>(elapsed, 1);
}

std::string repeated_text(std::string_view message, std::uint64_t count, std::int64_t seconds) {
  return fmt::format("{} (repeated {} more {} in the last {} s)", message, count, count == 1 ? "time" : "times",
                     seconds);
}

std::string left_out_text(std::uint64_t count, std::int64_t seconds) {
  return fmt::format(
      "{} more {} of this target at this level left out in the last {} s: each target and level may write {} "
      "bytes at once, then {} bytes a minute",
      count, count == 1 ? "record" : "records", seconds, kBurstBytes, kBytesPerMinute);
}

std::uint64_t line_cost(std::string_view target, std::string_view message) {
  return kLineFrameBytes + target.size() + message.size();
}

}  // namespace

void RecordLimiter::Pending::add(Time now) {
  // The period runs from the first repeat counted, not the latest, so a steady stream of repeats
  // cannot put its count off for ever.
  if (count == 0) since = now;
  ++count;
}

bool RecordLimiter::Budget::take(std::uint64_t cost, Time now) {
  // The first call has no earlier time to refill from, and the balance starts full.
  if (!started) {
    started = true;
  } else {
    const std::chrono::duration<double> elapsed = now - refilled;
    // About 136.5 bytes a second: 30 s of quiet gives back 4096, up to the burst at most.
    const double refill = std::max(elapsed.count(), 0.0) * static_cast<double>(kBytesPerMinute) / 60.0;
    bytes = std::min(bytes + refill, static_cast<double>(kBurstBytes));
  }
  // Moved on even when the record is refused, or the same seconds would be refilled twice.
  refilled = now;
  if (bytes <= 0) return false;
  bytes -= static_cast<double>(cost);
  return true;
}

// The two bytes between target and text are what Tracked::message() skips; a change to this layout
// must be made there too.
std::string RecordLimiter::key_of(Level level, std::string_view target, std::string_view message) {
  std::string key;
  key.reserve(target.size() + 2 + message.size());
  key.append(target);
  key.push_back('\0');
  key.push_back(static_cast<char>('0' + static_cast<int>(level)));
  key.append(message);
  return key;
}

RecordLimiter::Budget& RecordLimiter::budget_for(Level level, std::string_view target) {
  auto& by_target = budgets_[static_cast<std::size_t>(level)];
  auto found = by_target.find(target);
  if (found == by_target.end()) found = by_target.emplace(std::string(target), Budget{}).first;
  return found->second;
}

bool RecordLimiter::admit(Level level, std::string_view target, std::string_view message, Time now,
                          std::vector<Summary>& due) {
  if (now >= next_sweep_) sweep(now, due);
  if (level == Level::Debug || level == Level::Trace) return true;

  std::string key = key_of(level, target, message);
  if (const auto found = tracked_.find(key); found != tracked_.end()) {
    // Splicing moves the node without copying it, so the iterator and the key view in `tracked_`
    // stay valid.
    order_.splice(order_.begin(), order_, found->second);
    Tracked& tracked = *found->second;
    tracked.repeats.add(now);
    if (tracked.repeats.due(now)) write_repeats(tracked, now, is_budgeted(level), due);
    return false;
  }
  if (is_budgeted(level)) {
    Budget& budget = budget_for(level, target);
    // A refused record is not remembered, so when it comes again it is tried against the budget
    // anew, not counted as a repeat.
    if (!budget.take(line_cost(target, message), now)) {
      budget.left_out.add(now);
      if (budget.left_out.due(now)) write_left_out(level, target, budget, now, due);
      return false;
    }
  }
  track(level, target.size(), std::move(key), now, due);
  return true;
}

void RecordLimiter::write_repeats(Tracked& tracked, Time now, bool budgeted, std::vector<Summary>& due) {
  std::string text = repeated_text(tracked.message(), tracked.repeats.count, seconds_since(tracked.repeats.since, now));
  // When refused, the count keeps growing and a later sweep or repeat tries again.
  if (budgeted && !budget_for(tracked.level, tracked.target()).take(line_cost(tracked.target(), text), now)) return;
  due.push_back({tracked.level, std::string(tracked.target()), std::move(text)});
  tracked.repeats = {};
}

void RecordLimiter::write_left_out(Level level, std::string_view target, Budget& budget, Time now,
                                   std::vector<Summary>& due) {
  const std::int64_t seconds = seconds_since(budget.left_out.since, now);
  due.push_back({level, std::string(target), left_out_text(budget.left_out.count, seconds)});
  budget.left_out = {};
}

void RecordLimiter::track(Level level, std::size_t target_size, std::string key, Time now,
                          std::vector<Summary>& due) {
  // A record this large is written each time within its budget instead.
  if (key.size() > kMaxTrackedTextBytes) return;
  // Ends with room for the key, as one larger than the whole limit has already returned.
  while (!order_.empty() &&
         (order_.size() >= kMaxTrackedRecords || tracked_text_bytes_ + key.size() > kMaxTrackedTextBytes)) {
    Tracked& oldest = order_.back();
    // Its count would be lost with the record, so no budget holds it back.
    if (oldest.repeats.count > 0) write_repeats(oldest, now, false, due);
    // Erased before the node goes, because the map's key is a view into that node's string.
    tracked_.erase(oldest.key);
    tracked_text_bytes_ -= oldest.key.size();
    order_.pop_back();
  }
  tracked_text_bytes_ += key.size();
  order_.push_front(Tracked{std::move(key), level, target_size, {}});
  // The view must be of the string in the list node; one of the parameter would dangle.
  tracked_.emplace(order_.front().key, order_.begin());
}

void RecordLimiter::write_counts(Time now, bool all, std::vector<Summary>& due) {
  const auto ready = [&](const Pending& pending) { return all ? pending.count > 0 : pending.due(now); };
  for (auto tracked = order_.rbegin(); tracked != order_.rend(); ++tracked) {
    if (ready(tracked->repeats)) write_repeats(*tracked, now, !all && is_budgeted(tracked->level), due);
  }
  // The index is the Level's own value; only warnings and information records ever get entries.
  for (std::size_t level = 0; level < budgets_.size(); ++level) {
    for (auto& [target, budget] : budgets_[level]) {
      if (ready(budget.left_out)) write_left_out(static_cast<Level>(level), target, budget, now, due);
    }
  }
}

void RecordLimiter::sweep(Time now, std::vector<Summary>& due) {
  // Counted from now, so a long silence is followed by one sweep, not by one for each second
  // missed.
  next_sweep_ = now + kSweepPeriod;
  write_counts(now, false, due);
}

// The records stay remembered: a repeat after this starts a new count and is not written in full
// again.
void RecordLimiter::take_pending(Time now, std::vector<Summary>& due) { write_counts(now, true, due); }

}  // namespace tickstone::log::detail
