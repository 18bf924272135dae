/*
 * Checks how the program reads its arguments at the start and sets up its log. The first tests
 * work on plain values: the choice of mode asks a lambda whether a path exists, and preview
 * handles, preview sizes and error texts are compared case by case. The log tests set environment
 * variables, call set_up_logging and then read back the file or standard error. Variables and
 * logger belong to the whole process, so the fixture resets them after each test.
 */
#include "entry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tickstone/log/log.h"

namespace tickstone::windows {
namespace {

TEST(ChooseMode, BySwitchEndingAndExistence) {
  const std::set<std::string> existing = {"existing.SVG", "clock.json", "faces"};
  const auto exists = [&](const std::string& path) { return existing.contains(path); };
  struct Row {
    std::vector<std::string> args;
    RunMode mode;
  };
  // Only the first argument decides, so /s:123 wins over /c. A switch letter may be in either
  // case, after / or -, with an optional part after a colon. The endings .svg and .swf select a
  // face file even if it does not exist, though .SVG does not; other names have to exist. Full
  // screen is also the fallback, as for /a.
  const Row rows[] = {
      {{}, RunMode::BuiltinFullScreen},
      {{"/s"}, RunMode::BuiltinFullScreen},
      {{"/S"}, RunMode::BuiltinFullScreen},
      {{"-s"}, RunMode::BuiltinFullScreen},
      {{"/s:0"}, RunMode::BuiltinFullScreen},
      {{"/s:123", "/c"}, RunMode::BuiltinFullScreen},
      {{"/c"}, RunMode::Settings},
      {{"-C"}, RunMode::Settings},
      {{"/c:1234"}, RunMode::Settings},
      {{"/p", "123"}, RunMode::Preview},
      {{"/p"}, RunMode::Preview},
      {{"-P:9", "1"}, RunMode::Preview},
      {{"/a"}, RunMode::BuiltinFullScreen},
      {{"/sx"}, RunMode::BuiltinFullScreen},
      {{"face.svg"}, RunMode::FaceFile},
      {{"missing.swf"}, RunMode::FaceFile},
      {{"missing.SVG"}, RunMode::BuiltinFullScreen},
      {{"existing.SVG"}, RunMode::FaceFile},
      {{"clock.json"}, RunMode::FaceFile},
      {{"missing.json"}, RunMode::BuiltinFullScreen},
      {{"faces"}, RunMode::FaceFile},
      {{"--size", "60"}, RunMode::BuiltinFullScreen},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(choose_mode(row.args, exists), row.mode) << (row.args.empty() ? "(none)" : row.args.front());
  }
}

TEST(PreviewHandle, DecimalDigitsWithAnOptionalPlusAndBlanksAround) {
  struct Row {
    std::string text;
    std::optional<std::uintptr_t> handle;
  };
  // Overflow gives no handle instead of a wrapped one: 18446744073709551615 is 2^64 - 1 and
  // passes, one more does not. The em space literal is split because \x83 would otherwise take in
  // the digits 42.
  const Row rows[] = {
      {"123", 123},
      {"  123\t", 123},
      {"+77", 77},
      {"\xE2\x80\x83" "42", 42},  // an em space is white space too
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"12a", std::nullopt},
      {"0x1f", std::nullopt},
      {"1 2", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_preview_handle(row.text), row.handle) << row.text;
}

TEST(PreviewTarget, TakesTheClientSizeWithSidesOfAtLeastOne) {
  EXPECT_EQ(preview_target(7, {0, 0, 152, 112}), (app::PreviewTarget{7, 152, 112}));
  EXPECT_EQ(preview_target(7, {0, 0, 0, 0}), (app::PreviewTarget{7, 1, 1}));
  // 5 - 10 is negative, so the width becomes 1, while the height is 30 - 10 = 20.
  EXPECT_EQ(preview_target(7, {10, 10, 5, 30}), (app::PreviewTarget{7, 1, 20}));
  // The true width, 2^32 - 1, does not fit in a signed 32-bit integer and is held at INT32_MAX.
  EXPECT_EQ(preview_target(7, {INT32_MIN, 0, INT32_MAX, 1}), (app::PreviewTarget{7, INT32_MAX, 1}));
}

TEST(DebugForm, MessagesAreQuotedAndLoopErrorsShowTheirKind) {
  EXPECT_EQ(debug_form(EntryError{std::string("Unsupported file format: /tmp. Supported: .svg, .swf, .json")}),
            "\"Unsupported file format: /tmp. Supported: .svg, .swf, .json\"");
  EXPECT_EQ(debug_form(EntryError{window::EventLoopError{"Os", "No available video device"}}),
            "Os(\"No available video device\")");
}

class LogFileTest : public ::testing::Test {
protected:
  void TearDown() override {
    unsetenv("TICKSTONE_LOG_FILE");
    log::write_to_stderr();
    log::set_filter("error");
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("tickstone-entry-test-" + std::to_string(::getpid()));
};

TEST_F(LogFileTest, TheLogFileIsTruncatedAndGetsTheRecords) {
  std::filesystem::create_directories(dir);
  const auto path = dir / "run.log";
  // The temporary stream is closed at the end of this statement, so the old text is in the file
  // before the logger opens it.
  std::ofstream(path) << "old contents\n";
  setenv("TICKSTONE_LOG_FILE", path.c_str(), 1);
  setenv("TICKSTONE_LOG", "info", 1);
  set_up_logging();
  unsetenv("TICKSTONE_LOG");
  log::Target("tickstone_windows").error("Preview mode requires window handle");
  log::flush();
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all.find("old contents"), std::string::npos);
  EXPECT_NE(all.find("tickstone_windows"), std::string::npos) << all;
  EXPECT_NE(all.find("Preview mode requires window handle"), std::string::npos) << all;
  std::filesystem::remove_all(dir);
}

TEST_F(LogFileTest, ANameThatIsNotUtf8NamesTheLogFile) {
  std::filesystem::create_directories(dir);
  // The bytes FF and FE cannot occur in UTF-8. The name has to reach the file system unchanged, as
  // the test opens the same path afterwards.
  const auto path = dir / "\xFF\xFE.log";
  setenv("TICKSTONE_LOG_FILE", path.c_str(), 1);
  ::testing::internal::CaptureStderr();
  set_up_logging();
  log::Target("tickstone_windows").error("Preview mode requires window handle");
  log::flush();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::ifstream in(path);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the end is compared, which leaves open what comes before the level.
  EXPECT_TRUE(all.ends_with(" ERROR tickstone_windows: Preview mode requires window handle\n")) << all;
  std::filesystem::remove_all(dir);
}

TEST_F(LogFileTest, AFileThatCannotBeOpenedIsReportedOnStandardError) {
  // The test does not create these folders, and the expected message shows that the logger does
  // not create them either.
  const auto path = dir / "no" / "such" / "folder" / "run.log";
  setenv("TICKSTONE_LOG_FILE", path.c_str(), 1);
  ::testing::internal::CaptureStderr();
  set_up_logging();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Cannot open log file " + path.string() + ": No such file or directory\n");
}

}  // namespace
}  // namespace tickstone::windows
