#pragma once

// What keeps a log small when the same thing goes wrong over and over: a face
// whose actions name ids that its drawing lacks warns for every id at every
// change of look. One that named a missing id 200,000 times wrote 252 MB of
// log in 16 s; one that named 20,000 different missing ids, 74 MB.
//
// A record repeated (the same target, level and text) is written once; its
// repeats are counted, and the count is written as a record of its own
// ("... (repeated 59 more times in the last 60 s)") at most once a minute,
// and at the end of the run for what is left.
//
// Records that differ each time cannot be told apart from a face's endless
// variations, so each target writes its warnings and its information
// records from a budget of bytes per level: a burst at once, refilled at a
// steady pace. A record over the budget is left out and counted, and the
// count is written at most once a minute. The two faces above now write 257
// bytes and 160 KB in 16 s.
//
// Errors are never left out, so that the reason a run ends is always written
// (only their exact repeats are counted). Debug and trace records pass as
// they are: they are asked for to follow a run step by step, where each
// record stands for one event (a frame drawn), and they are off otherwise.
//
// Time is the steady clock's: the wall clock may be set or stand still.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tickstone/log/log.h"

namespace tickstone::log::detail {

using Time = std::chrono::steady_clock::time_point;

// Counts of repeats and of left-out records are written at most this often.
inline constexpr std::chrono::seconds kSummaryPeriod{60};

// The budget of one target at one level. A warning about one id is about 96
// bytes, so the burst writes the first 680 distinct problems of a face at
// once: a face's mistakes show, and a face with more only repeats them with
// other ids (the parser reads at most 10,000 nodes, 1 MB of such records).
inline constexpr std::uint64_t kBurstBytes = 64 * 1024;
// A line of up to 136 bytes written once a second, at the pace the clock
// changes its look, passes for ever; a flood adds at most 11.25 MiB a day
// for each target and level.
inline constexpr std::uint64_t kBytesPerMinute = 8 * 1024;
// What a line adds to its target and text, at most: the time stamp and level
// ("2026-01-31T23:59:59.999Z ERROR "), ": " and the line's end.
inline constexpr std::uint64_t kLineFrameBytes = 34;

// The records remembered to recognise their repeats. A target that floods
// writes about 680 records at once and 60 a minute after that, so the
// records of a few such targets are all still known when they repeat; the
// least recently seen is forgotten first (after its count is written).
// Together they hold at most about 2 MiB.
inline constexpr std::size_t kMaxTrackedRecords = 4096;
inline constexpr std::size_t kMaxTrackedTextBytes = 1024 * 1024;

// A record that the limiter writes of its own.
struct Summary {
  Level level;
  std::string target;
  std::string message;

  friend bool operator==(const Summary&, const Summary&) = default;
};

class RecordLimiter {
public:
  // Whether a record logged at `now` is to be written. `due` receives the
  // counts to write first, in order (those that have come due by now).
  [[nodiscard]] bool admit(Level level, std::string_view target, std::string_view message, Time now,
                           std::vector<Summary>& due);

  // Every count not yet written, whether due or not: the run ends, or its
  // log is flushed. Neither is left out by a budget.
  void take_pending(Time now, std::vector<Summary>& due);

private:
  // Repeats or left-out records not yet written, counted since `since`.
  struct Pending {
    std::uint64_t count = 0;
    Time since;

    void add(Time now);
    [[nodiscard]] bool due(Time now) const { return count > 0 && now - since >= kSummaryPeriod; }
  };

  // A record known by its key: the target, a zero byte, the level's digit
  // and the text.
  struct Tracked {
    std::string key;
    Level level;
    std::size_t target_size;
    Pending repeats;

    [[nodiscard]] std::string_view target() const { return std::string_view(key).substr(0, target_size); }
    [[nodiscard]] std::string_view message() const { return std::string_view(key).substr(target_size + 2); }
  };

  struct Budget {
    double bytes = static_cast<double>(kBurstBytes);
    Time refilled;
    bool started = false;
    Pending left_out;

    // Takes `cost` bytes when any are left; the balance may go below zero so
    // that a record larger than the burst is written too, and paid for later.
    bool take(std::uint64_t cost, Time now);
  };

  using Order = std::list<Tracked>;

  static std::string key_of(Level level, std::string_view target, std::string_view message);
  static bool is_budgeted(Level level) { return level == Level::Warn || level == Level::Info; }

  Budget& budget_for(Level level, std::string_view target);
  // Writes a repeat count that has come due when the budget takes it; the
  // count stays pending otherwise.
  void write_repeats(Tracked& tracked, Time now, bool budgeted, std::vector<Summary>& due);
  void write_left_out(Level level, std::string_view target, Budget& budget, Time now, std::vector<Summary>& due);
  void track(Level level, std::size_t target_size, std::string key, Time now, std::vector<Summary>& due);
  // Writes the repeat counts, least recently seen record first, then the
  // left-out counts: those due by `now`, each repeat count only when its
  // budget takes it, or with `all` every count, none held back by a budget.
  void write_counts(Time now, bool all, std::vector<Summary>& due);
  void sweep(Time now, std::vector<Summary>& due);

  // Most recently seen first.
  Order order_;
  // Keyed by views of the keys in `order_`, whose nodes never move.
  std::unordered_map<std::string_view, Order::iterator> tracked_;
  std::size_t tracked_text_bytes_ = 0;
  // By level, then by target (the targets are the program's own modules).
  std::array<std::map<std::string, Budget, std::less<>>, 5> budgets_;
  Time next_sweep_;
};

}  // namespace tickstone::log::detail
