#include "tickstone/log/log.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tickstone/platform/file.h"

namespace tickstone::log {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogFile : public ::testing::Test {
protected:
  void TearDown() override {
    write_to_stderr();
    set_filter("");
    std::filesystem::remove(path_);
  }
  std::filesystem::path path_ =
      std::filesystem::temp_directory_path() / ("tickstone_log_test_" + std::to_string(::getpid()) + ".log");
};

TEST(Capture, KeepsLevelTargetAndMessageInOrder) {
  const Target settings("tickstone_core::settings");
  const Target view("tickstone_core::view");
  Capture capture;
  settings.warn("Invalid value for option {}: {}", "size", "big");
  view.debug("frame {}", 3);
  settings.error("broken");

  EXPECT_EQ(capture.records(),
            (std::vector<Record>{{Level::Warn, "tickstone_core::settings", "Invalid value for option size: big"},
                                 {Level::Debug, "tickstone_core::view", "frame 3"},
                                 {Level::Error, "tickstone_core::settings", "broken"}}));
  EXPECT_EQ(capture.messages("tickstone_core::settings", Level::Warn),
            std::vector<std::string>{"Invalid value for option size: big"});
  EXPECT_EQ(capture.records("tickstone_core::settings", Level::Error).size(), 1u);
}

TEST_F(LogFile, FilterPicksLevelsPerTargetAndTheTargetsBelowIt) {
  ASSERT_TRUE(write_to_file(path_).has_value());
  set_filter("warn,tickstone_core::view=debug");
  const Target view("tickstone_core::view");
  const Target view_child("tickstone_core::view::inner");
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
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

// The lines of a log without their time stamps, which are checked above.
std::vector<std::string> untimed_lines(const std::string& text) {
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z )");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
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
  ASSERT_EQ(lines.size(), 6u) << read_file(path_);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"WARN tickstone_core::svg::recolor: Recolor target gone not found in the drawing",
                                      "WARN tickstone_core::svg::recolor: Recolor target lost not found in the drawing",
                                      "WARN tickstone_core::svg::recolor: Recolor target missing not found in the drawing",
                                      "ERROR tickstone_core::view: Renderer preparation failed: the rasteriser crashed"}));
  EXPECT_TRUE(std::regex_match(lines[4], count)) << lines[4];
  EXPECT_TRUE(std::regex_match(lines[5], count)) << lines[5];
  EXPECT_NE(lines[4], lines[5]);
  // A capture (the tests' view of the records) still gets every one.
  EXPECT_EQ(capture.records("tickstone_core::svg::recolor").size(), 2001u);
}

TEST(LogFileErrors, ReportsTheReasonAFileCannotBeOpened) {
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
