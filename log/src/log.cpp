#include "tickstone/log/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "record_limiter.h"
#include "tickstone/platform/file.h"

namespace tickstone::log {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::trace;
}

std::optional<Level> from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::trace: return Level::Trace;
    default: return std::nullopt;
  }
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view word) {
  std::string lower(word);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "off") return spdlog::level::off;
  if (lower == "error") return spdlog::level::err;
  if (lower == "warn" || lower == "warning") return spdlog::level::warn;
  if (lower == "info") return spdlog::level::info;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "trace") return spdlog::level::trace;
  return std::nullopt;
}

// Levels per target: a default, and directives that apply to a target and the
// targets below it; the longest matching directive wins.
struct Filter {
  spdlog::level::level_enum fallback = spdlog::level::err;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> directives;

  [[nodiscard]] spdlog::level::level_enum level_for(std::string_view target) const {
    spdlog::level::level_enum level = fallback;
    std::size_t best = 0;
    for (const auto& [prefix, directive_level] : directives) {
      const bool covers = target == prefix ||
                          (target.starts_with(prefix) && target.substr(prefix.size()).starts_with("::"));
      if (covers && prefix.size() >= best) {
        best = prefix.size();
        level = directive_level;
      }
    }
    return level;
  }

  static Filter parse(std::string_view text) {
    Filter filter;
    while (!text.empty()) {
      const auto comma = text.find(',');
      const auto part = trim(text.substr(0, comma));
      text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
      if (part.empty()) continue;
      const auto equals = part.find('=');
      if (equals == std::string_view::npos) {
        // A lone word is either a level (the default) or a target shown at every level.
        if (auto level = parse_level(part)) {
          filter.fallback = *level;
        } else {
          filter.directives.emplace_back(std::string(part), spdlog::level::trace);
        }
        continue;
      }
      if (auto level = parse_level(trim(part.substr(equals + 1)))) {
        filter.directives.emplace_back(std::string(trim(part.substr(0, equals))), *level);
      }
    }
    return filter;
  }
};

// Passes a record to the output only when the filter lets its target and
// level through, and the record limiter lets it be written (see
// record_limiter.h); writes the counts the limiter gives.
class FilterSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
  // A new output starts with no record remembered and full budgets: a record
  // that went to the old output is not in the new one, and a count of its
  // repeats there would count a record the new output never held. The
  // counts still held go to the old output first, beside their records.
  void set_output(std::shared_ptr<spdlog::sinks::sink> output) {
    std::lock_guard lock(mutex_);
    due_.clear();
    limiter_.take_pending(std::chrono::steady_clock::now(), due_);
    write_due();
    if (output_) output_->flush();
    output_ = std::move(output);
    limiter_ = detail::RecordLimiter();
  }
  void set_filter(Filter filter) {
    std::lock_guard lock(mutex_);
    filter_ = std::move(filter);
  }
  // Writes every count the limiter still holds.
  void write_pending() {
    std::lock_guard lock(mutex_);
    due_.clear();
    limiter_.take_pending(std::chrono::steady_clock::now(), due_);
    write_due();
  }

protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    if (!output_) return;
    const std::string_view target(message.logger_name.data(), message.logger_name.size());
    if (message.level < filter_.level_for(target)) return;
    const auto level = from_spdlog(message.level);
    if (!level) return;
    due_.clear();
    const std::string_view text(message.payload.data(), message.payload.size());
    const bool admitted = limiter_.admit(*level, target, text, std::chrono::steady_clock::now(), due_);
    write_due();
    if (admitted) output_->log(message);
  }
  void flush_() override {
    if (output_) output_->flush();
  }

private:
  void write_due() {
    if (!output_) return;
    for (const detail::Summary& summary : due_) {
      output_->log(spdlog::details::log_msg(spdlog::log_clock::now(), {}, summary.target, to_spdlog(summary.level),
                                            summary.message));
    }
  }

  std::shared_ptr<spdlog::sinks::sink> output_;
  Filter filter_;
  detail::RecordLimiter limiter_;
  // The counts to write, kept to reuse its memory.
  std::vector<detail::Summary> due_;
};

// Writes the level as ERROR, WARN, INFO, DEBUG or TRACE.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
  void format(const spdlog::details::log_msg& message, const std::tm&, spdlog::memory_buf_t& dest) override {
    const auto level = from_spdlog(message.level);
    std::string_view text = level ? level_name(*level) : std::string_view("OFF");
    dest.append(text.data(), text.data() + text.size());
  }
  [[nodiscard]] std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelFlag>();
  }
};

std::unique_ptr<spdlog::formatter> make_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  formatter->add_flag<LevelFlag>('*');
  formatter->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%-5*%$ %n: %v");
  return formatter;
}

std::shared_ptr<spdlog::sinks::sink> make_stderr_sink(spdlog::color_mode mode) {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  sink->set_formatter(make_formatter());
  return sink;
}

// Writes each record to the log file at once: nothing is buffered, so a
// crash loses no record and there is nothing left to flush at exit. A record
// that the file does not take (a full disk, a pipe whose reader lags behind
// or has gone) goes to standard error instead, and the first such failure is
// explained there once; logging never fails the run.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
  FileSink(platform::OutputFile file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    const std::string_view record(formatted.data(), formatted.size());
    const auto written = file_.write(record);
    if (written) return;
    if (!failed_) {
      failed_ = true;
      std::fprintf(stderr, "Cannot write log file %s: %s; records go to standard error\n", name_.c_str(),
                   written.error().message.c_str());
    }
    std::fwrite(record.data(), 1, record.size(), stderr);
  }
  void flush_() override { std::fflush(stderr); }

private:
  platform::OutputFile file_;
  std::string name_;
  bool failed_ = false;
};

// spdlog hands this what goes wrong inside a sink or while formatting a
// record, in place of an exception that would reach the caller.
void report_lost_record(const std::string& message) { std::fprintf(stderr, "Log record lost: %s\n", message.c_str()); }

struct CaptureSinkState;

class Registry {
public:
  static Registry& instance() {
    // Leaked on purpose: records may be written from static destructors.
    static Registry* registry = new Registry();
    return *registry;
  }

  std::shared_ptr<spdlog::logger> get(std::string_view name) {
    std::lock_guard lock(mutex_);
    auto found = loggers_.find(name);
    if (found != loggers_.end()) return found->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(name), sinks_);
    logger->set_error_handler(&report_lost_record);
    logger->set_level(level_for_locked(name));
    logger->flush_on(spdlog::level::warn);
    loggers_.emplace(std::string(name), logger);
    return logger;
  }

  void set_filter(Filter filter) {
    std::lock_guard lock(mutex_);
    filter_ = filter;
    filter_sink_->set_filter(std::move(filter));
    apply_levels_locked();
  }

  void set_output(std::shared_ptr<spdlog::sinks::sink> output) {
    std::lock_guard lock(mutex_);
    filter_sink_->set_output(std::move(output));
  }

  spdlog::color_mode color_mode() const {
    std::lock_guard lock(mutex_);
    return color_mode_;
  }
  void set_color_mode(spdlog::color_mode mode) {
    std::lock_guard lock(mutex_);
    color_mode_ = mode;
  }

  void add_capture(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::lock_guard lock(mutex_);
    sinks_->add_sink(sink);
    ++captures_;
    apply_levels_locked();
  }
  void remove_capture(const std::shared_ptr<spdlog::sinks::sink>& sink) {
    std::lock_guard lock(mutex_);
    sinks_->remove_sink(sink);
    --captures_;
    apply_levels_locked();
  }

  void flush() {
    std::lock_guard lock(mutex_);
    // Runs at exit too, where an exception would end the process.
    try {
      filter_sink_->write_pending();
      sinks_->flush();
    } catch (const std::exception& error) {
      report_lost_record(error.what());
    }
  }

private:
  Registry() {
    filter_sink_->set_output(make_stderr_sink(color_mode_));
    sinks_->add_sink(filter_sink_);
  }

  spdlog::level::level_enum level_for_locked(std::string_view name) const {
    return captures_ > 0 ? spdlog::level::trace : filter_.level_for(name);
  }
  void apply_levels_locked() {
    for (auto& [name, logger] : loggers_) logger->set_level(level_for_locked(name));
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers_;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks_ = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<FilterSink> filter_sink_ = std::make_shared<FilterSink>();
  Filter filter_;
  int captures_ = 0;
  spdlog::color_mode color_mode_ = spdlog::color_mode::automatic;
};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "TRACE";
}

Target::Target(std::string_view name) : logger_(Registry::instance().get(name)) {}

bool Target::enabled(Level level) const { return logger_->should_log(to_spdlog(level)); }

void set_filter(std::string_view directives) { Registry::instance().set_filter(Filter::parse(directives)); }

void set_style(std::string_view style) {
  auto mode = spdlog::color_mode::automatic;
  if (style == "always") mode = spdlog::color_mode::always;
  if (style == "never") mode = spdlog::color_mode::never;
  Registry::instance().set_color_mode(mode);
  Registry::instance().set_output(make_stderr_sink(mode));
}

void init_from_environment() {
  const char* filter = std::getenv("TICKSTONE_LOG");
  set_filter(filter ? filter : "");
  const char* style = std::getenv("TICKSTONE_LOG_STYLE");
  set_style(style ? style : "auto");
}

std::expected<void, std::string> write_to_file(const std::filesystem::path& path) {
  auto file = platform::OutputFile::create(path);
  if (!file) return std::unexpected(std::move(file).error().message);
  auto sink = std::make_shared<FileSink>(std::move(*file), platform::path_to_utf8(path));
  sink->set_formatter(make_formatter());
  Registry::instance().set_output(std::move(sink));
  return {};
}

void write_to_stderr() {
  Registry::instance().set_output(make_stderr_sink(Registry::instance().color_mode()));
}

void flush() { Registry::instance().flush(); }

struct Capture::State : spdlog::sinks::base_sink<std::mutex> {
  std::vector<Record> records;
  mutable std::mutex records_mutex;

  void sink_it_(const spdlog::details::log_msg& message) override {
    const auto level = from_spdlog(message.level);
    if (!level) return;
    std::lock_guard lock(records_mutex);
    records.push_back(Record{*level, std::string(message.logger_name.data(), message.logger_name.size()),
                             std::string(message.payload.data(), message.payload.size())});
  }
  void flush_() override {}
};

Capture::Capture() : state_(std::make_shared<State>()) { Registry::instance().add_capture(state_); }

Capture::~Capture() { Registry::instance().remove_capture(state_); }

std::vector<Record> Capture::records() const {
  std::lock_guard lock(state_->records_mutex);
  return state_->records;
}

std::vector<Record> Capture::records(std::string_view target, Level at_least) const {
  std::vector<Record> result;
  for (auto& record : records()) {
    if (record.target == target && record.level <= at_least) result.push_back(std::move(record));
  }
  return result;
}

std::vector<std::string> Capture::messages(std::string_view target, Level level) const {
  std::vector<std::string> result;
  for (auto& record : records()) {
    if (record.target == target && record.level == level) result.push_back(std::move(record.message));
  }
  return result;
}

void Capture::clear() {
  std::lock_guard lock(state_->records_mutex);
  state_->records.clear();
}

}  // namespace tickstone::log
