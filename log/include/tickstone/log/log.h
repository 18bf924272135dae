#pragma once

// The logging facade: leveled records with a target (the module path, such as
// "tickstone_core::settings"), written with a UTC timestamp in milliseconds.
//
// Without configuration only errors are written, to standard error. The
// filter comes from TICKSTONE_LOG ("warn,tickstone_core::view=debug": a
// default level, then per-target levels; a target directive also covers the
// targets below it, "a::b" covers "a::b::c"), the colour style from
// TICKSTONE_LOG_STYLE ("auto", "always", "never").
//
// A record repeated is written once and then counted, and each target's
// warnings and information records that differ have a budget of bytes, so
// that no face can fill a disk with its log (src/record_limiter.h). Each
// output (standard error, a log file) is limited on its own: a new one
// starts with no record remembered, once the counts held for the old one
// are written there. A Capture sees every record all the same.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fmt/fmt.h>
#include <spdlog/logger.h>

namespace tickstone::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// One target's logger. Cheap to keep in a static; levels follow the filter
// even when it changes after the target was made.
class Target {
public:
  explicit Target(std::string_view name);

  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    logger_->error(format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) const {
    logger_->warn(format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    logger_->info(format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    logger_->debug(format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void trace(fmt::format_string<Args...> format, Args&&... args) const {
    logger_->trace(format, std::forward<Args>(args)...);
  }

  [[nodiscard]] bool enabled(Level level) const;
  [[nodiscard]] const std::string& name() const { return logger_->name(); }

private:
  std::shared_ptr<spdlog::logger> logger_;
};

// Sets the filter from a directive text; unknown level words are ignored.
void set_filter(std::string_view directives);

// Sets the colour style of standard-error output: "auto", "always" or "never".
void set_style(std::string_view style);

// Reads TICKSTONE_LOG and TICKSTONE_LOG_STYLE.
void init_from_environment();

// Sends every record to a file, created or truncated now (a named pipe or a
// device such as /dev/null is taken as it is; see platform::OutputFile). The
// error is the reason it cannot be opened. A record that the file later does
// not take goes to standard error, with the reason once.
[[nodiscard]] std::expected<void, std::string> write_to_file(const std::filesystem::path& path);

// Sends records back to standard error.
void write_to_stderr();

// Writes the counts of repeated and left-out records held so far (see
// src/record_limiter.h; the end of a run calls this), and blocks until every
// sink has written what it holds.
void flush();

struct Record {
  Level level;
  std::string target;
  std::string message;

  friend bool operator==(const Record&, const Record&) = default;
};

// Collects every record of every target while it lives (for tests). While a
// capture is active the filter lets everything through to the capture;
// the earlier filter is restored when it ends.
class Capture {
public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  [[nodiscard]] std::vector<Record> records() const;
  // Records of one target at one level or more severe, in order.
  [[nodiscard]] std::vector<Record> records(std::string_view target, Level at_least = Level::Trace) const;
  [[nodiscard]] std::vector<std::string> messages(std::string_view target, Level level) const;
  void clear();

private:
  struct State;
  std::shared_ptr<State> state_;
};

std::string_view level_name(Level level);

}  // namespace tickstone::log
