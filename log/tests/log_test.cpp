/*
 * Drives the log through its public calls and checks what comes out in a capture, in real files,
 * in a pipe or on standard error. The output and the filter belong to the whole process, so a test
 * that changes them has to put them back, through the fixture or by its own call. The file tests
 * follow one order: choose the file, set the filter, log, flush, then read the text back. Time
 * stamps and elapsed seconds vary from run to run, so they are matched by pattern or cut off
 * before lines are compared.
 */
#include "tickstone/log/log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tickstone/platform/file.h"

namespace tickstone::log {
namespace {

// Reads in text mode, so Windows line ends come back as "\n" and the patterns below hold on both
// systems. A file that cannot be opened gives an empty string, which would satisfy a check that
// some text is absent; the tests therefore also look for text that must be there.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogFile : public ::testing::Test {
protected:
  // The output leaves the file before the file is removed, and the filter goes back to the empty
  // one, so that the next test in this process does not inherit either.
  void TearDown() override {
    write_to_stderr();
    set_filter("");
    std::filesystem::remove(path_);
  }
  // The process number keeps test programs that run at the same time out of each other's file.
  // Tests within one process share the name, one after the other.
  std::filesystem::path path_ =
      std::filesystem::temp_directory_path() / ("tickstone_log_test_" + std::to_string(::getpid()) + ".log");
};

TEST(Capture, KeepsLevelTargetAndMessageInOrder) {
  const Target settings("tickstone_core::settings");
  const Target view("tickstone_core::view");
  Capture capture;
  settings.warn("Invalid value for option {}: {}", "size", "big");
  // No filter is set here, yet the capture is expected to hold this debug record.
  view.debug("frame {}", 3);
  settings.error("broken");

  EXPECT_EQ(capture.records(),
            (std::vector<Record>{{Level::Warn, "tickstone_core::settings", "Invalid value for option size: big"},
                                 {Level::Debug, "tickstone_core::view", "frame 3"},
                                 {Level::Error, "tickstone_core::settings", "broken"}}));
  // The error "broken" has the same target but another level, so it must not appear here.
  EXPECT_EQ(capture.messages("tickstone_core::settings", Level::Warn),
            std::vector<std::string>{"Invalid value for option size: big"});
  EXPECT_EQ(capture.records("tickstone_core::settings", Level::Error).size(), 1u);
}

TEST_F(LogFile, FilterPicksLevelsPerTargetAndTheTargetsBelowIt) {
  ASSERT_TRUE(write_to_file(path_).has_value());
  // The bare level holds for targets without an entry of their own; the named entry holds for that
  // target and for names that continue it after "::".
  set_filter("warn,tickstone_core::view=debug");
  const Target view("tickstone_core::view");
  const Target view_child("tickstone_core::view::inner");
  // Shares the leading characters of "tickstone_core::view" but not a whole "::" part, so it falls
  // under the bare "warn" and its debug record is dropped.
  const Target viewer("tickstone_core::viewer");
  const Target app("tickstone_core::app");
  view.debug("view debug");
  view.trace("view trace");
  view_child.debug("child debug");
  viewer.debug("viewer debug");
  app.info("app info");
  app.warn("app warn");
  flush();

  const std::string text = read_file(path_);
  EXPECT_NE(text.find("view debug"), std::string::npos);
  EXPECT_NE(text.find("child debug"), std::string::npos);
  EXPECT_NE(text.find("app warn"), std::string::npos);
  EXPECT_EQ(text.find("view trace"), std::string::npos);
  EXPECT_EQ(text.find("viewer debug"), std::string::npos);
  EXPECT_EQ(text.find("app info"), std::string::npos);
}

TEST_F(LogFile, OnlyErrorsWithoutAFilterAndEachLineHasUtcTimeLevelAndTarget) {
  ASSERT_TRUE(write_to_file(path_).has_value());
  set_filter("");
  const Target target("tickstone_windows");
  target.warn("not shown");
  target.error("Window closed");
  flush();

  const std::string text = read_file(path_);
  EXPECT_EQ(text.find("not shown"), std::string::npos);
  const std::regex line(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z ERROR tickstone_windows: Window closed\n)");
  // regex_match must cover the whole text, so a second line or a stray character fails the test
  // too.
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// The lines of a log without their time stamps, which are checked above.
std::vector<std::string> untimed_lines(const std::string& text) {
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z )");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    // A line without a stamp is kept with a mark in front, so that the comparison in the calling
    // test fails and shows it, instead of the line passing as a good one.
    lines.push_back(std::regex_search(line, match, stamp) ? match.suffix().str() : "no time stamp: " + line);
  }
  return lines;
}

TEST_F(LogFile, ARepeatedRecordIsWrittenOnceAndItsCountWhenTheLogIsFlushed) {
  ASSERT_TRUE(write_to_file(path_).has_value());
  set_filter("warn");
  const Target recolor("tickstone_core::svg::recolor");
  const Target view("tickstone_core::view");
  Capture capture;
  // The two warnings alternate, so a repeat has to be recognised even though another record came
  // between. Each is written once and leaves 999 repeats to count.
  for (int i = 0; i < 1000; ++i) {
    recolor.warn("Recolor target {} not found in the drawing", "gone");
    recolor.warn("Recolor target {} not found in the drawing", "lost");
  }
  recolor.warn("Recolor target {} not found in the drawing", "missing");
  view.error("Renderer preparation failed: {}", "the rasteriser crashed");
  flush();

  const std::vector<std::string> lines = untimed_lines(read_file(path_));
  // The count's seconds depend on how fast this machine logs.
  const std::regex count(R"(WARN tickstone_core::svg::recolor: Recolor target (gone|lost) not found in the drawing )"
                         R"(\(repeated 999 more times in the last \d+ s\))");
  // Three distinct warnings, one error and two counts make six; "missing" was logged once and gets
  // no count. The check ends the test on failure because the lines are indexed below.
  ASSERT_EQ(lines.size(), 6u) << read_file(path_);
  const std::string warning = "WARN tickstone_core::svg::recolor: Recolor target ";
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{warning + "gone not found in the drawing",
                                      warning + "lost not found in the drawing",
                                      warning + "missing not found in the drawing",
                                      "ERROR tickstone_core::view: Renderer preparation failed: the rasteriser crashed"}));
  EXPECT_TRUE(std::regex_match(lines[4], count)) << lines[4];
  EXPECT_TRUE(std::regex_match(lines[5], count)) << lines[5];
  // The pattern accepts either name, since the order of the counts is left open; this rules out
  // the same line written twice.
  EXPECT_NE(lines[4], lines[5]);
  // A capture (the tests' view of the records) still gets every one.
  EXPECT_EQ(capture.records("tickstone_core::svg::recolor").size(), 2001u);
}

// A record that went to standard error before the log file was opened, or
// to the file of an earlier run in the same process, is written to the new
// file too; the count of its repeats goes where the record went.
TEST_F(LogFile, EachOutputIsLimitedOnItsOwn) {
  ASSERT_TRUE(write_to_file(path_).has_value());
  set_filter("warn");
  const Target recolor("tickstone_core::svg::recolor");
  recolor.warn("Recolor target {} not found in the drawing", "gone");
  recolor.warn("Recolor target {} not found in the drawing", "gone");
  const std::filesystem::path next = path_.string() + ".next";
  // The change of file comes while one repeat is still uncounted in the first. That count must end
  // up there, and the third record must appear here in full, not as a repeat.
  ASSERT_TRUE(write_to_file(next).has_value());
  recolor.warn("Recolor target {} not found in the drawing", "gone");
  flush();

  const std::string warning = "WARN tickstone_core::svg::recolor: Recolor target gone not found in the drawing";
  const std::vector<std::string> first = untimed_lines(read_file(path_));
  ASSERT_EQ(first.size(), 2u) << read_file(path_);
  EXPECT_EQ(first[0], warning);
  EXPECT_TRUE(std::regex_match(first[1], std::regex(warning + R"( \(repeated 1 more time in the last \d+ s\))")))
      << first[1];
  EXPECT_EQ(untimed_lines(read_file(next)), std::vector<std::string>{warning}) << read_file(next);
  std::filesystem::remove(next);
}

// A pipe whose reader takes nothing until it goes: a FIFO with a reader that
// never reads on Linux, the server end of a named pipe on Windows.
class UnreadPipe {
public:
  UnreadPipe() {
#ifdef _WIN32
    path_ = L"\\\\.\\pipe\\tickstone-log-test-" + std::to_wstring(GetCurrentProcessId());
    reader_ = CreateNamedPipeW(path_.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                               nullptr);
#else
    path_ = std::filesystem::temp_directory_path() / ("tickstone_log_test_" + std::to_string(::getpid()) + ".fifo");
    // mkfifo fails when the path exists, so a leftover from an earlier process with the same
    // number has to go first.
    std::filesystem::remove(path_);
    // Without O_NONBLOCK, opening the read end would wait for a writer, which only comes later in
    // the same test.
    if (::mkfifo(path_.c_str(), 0600) == 0) reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
#endif
  }
  // A copy would close the same reader a second time.
  UnreadPipe(const UnreadPipe&) = delete;
  UnreadPipe& operator=(const UnreadPipe&) = delete;
  ~UnreadPipe() {
    close();
#ifndef _WIN32
    std::filesystem::remove(path_);
#endif
  }

  [[nodiscard]] bool ready() const { return reader_ != kNoReader; }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Also ends a write that waits for the reader.
  void close() {
#ifdef _WIN32
    if (reader_ != kNoReader) CloseHandle(reader_);
#else
    if (reader_ != kNoReader) ::close(reader_);
#endif
    // Makes a second call harmless: the test may close the pipe early and the destructor closes it
    // again, by which time the system may have given the number to something else.
    reader_ = kNoReader;
  }

private:
#ifdef _WIN32
  // Not constexpr, because INVALID_HANDLE_VALUE is an integer cast to a pointer, which is no
  // constant expression.
  static inline const HANDLE kNoReader = INVALID_HANDLE_VALUE;
  HANDLE reader_ = kNoReader;
#else
  // The value open() returns on failure, so its result can be stored as it is and ready() tells
  // the two apart.
  static constexpr int kNoReader = -1;
  int reader_ = kNoReader;
#endif
  std::filesystem::path path_;
};

TEST(LogPipe, RecordsThatAFullPipeDoesNotTakeGoToStandardError) {
  UnreadPipe pipe;
  ASSERT_TRUE(pipe.ready());
  ASSERT_TRUE(write_to_file(pipe.path()).has_value());
  const Target windows("tickstone_windows");
  ::testing::internal::CaptureStderr();
  // Distinct errors of 1 KiB, more than the pipe holds, logged aside so that
  // a write that waits for the reader fails the test instead of holding it.
  auto logged = std::async(std::launch::async, [&windows] {
    // 200 records of over 1000 bytes come to more than 200,000 bytes, against the 65,536 a Linux
    // pipe holds by default. The number in each text keeps them from being folded into one record
    // and a count.
    for (int i = 0; i < 200; ++i) windows.error("record {} {}", i, std::string(1000, 'x'));
    flush();
  });
  const bool waited = logged.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  // Closing the reader releases a blocked write; otherwise the wait below would never return.
  if (waited) pipe.close();
  logged.wait();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Comes before the assertion, which leaves the test when it fails and would keep the log on the
  // pipe for later tests.
  write_to_stderr();
  ASSERT_FALSE(waited) << "logging waited for the pipe's reader";
#ifdef _WIN32
  const std::string reason = "the pipe is full: its reader does not keep up";
#else
  const std::string reason = "Resource temporarily unavailable";
#endif
  EXPECT_TRUE(err.starts_with("Cannot write log file " + platform::path_to_utf8(pipe.path()) + ": " + reason +
                              "; records go to standard error\n"))
      << err.substr(0, 200);
  // Lines end in "\r\n" on Windows.
  const std::string last = err.substr(0, err.find_last_not_of("\r\n") + 1);
  // The final record must arrive whole, so the fallback lasts to the end of the run. The min() in
  // the failure text keeps the subtraction from wrapping: with 50 characters captured it starts at
  // 50 - 50 = 0.
  EXPECT_TRUE(last.ends_with(" ERROR tickstone_windows: record 199 " + std::string(1000, 'x')))
      << err.substr(err.size() - std::min<std::size_t>(err.size(), 200));
  EXPECT_TRUE(err.ends_with("\n"));
}

TEST(LogFileErrors, ReportsTheReasonAFileCannotBeOpened) {
  // The parent folder does not exist, and opening a file does not create it.
  const auto path = std::filesystem::temp_directory_path() / "tickstone-no-such-folder" / "tickstone.log";
  const auto result = write_to_file(path);
  ASSERT_FALSE(result.has_value());
  // The system's own words: "No such file or directory" on Linux, "The
  // system cannot find the path specified." on Windows.
  EXPECT_EQ(result.error(), platform::OutputFile::create(path).error().message);
  EXPECT_EQ(platform::OutputFile::create(path).error().problem, platform::FileProblem::NotFound);
}

}  // namespace
}  // namespace tickstone::log
