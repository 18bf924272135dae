// Reading and writing files by UTF-8 path, on Linux and on Windows (Wine in CI).

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tickstone/platform/file.h"

namespace tickstone::platform {
namespace {

namespace fs = std::filesystem;

// Greek and CJK letters and an Eszett: none of them but the ß fits code
// page 1252, which Wine and western Windows use for narrow paths.
constexpr std::string_view kForeignName = "\xCE\x96\xCF\x89\xCE\xAE \xE6\x99\x82\xE8\xA8\x88 gro\xC3\x9F.svg";

// A failed conversion is recorded as a test failure and gives an empty path, so the calling test
// runs on.
fs::path path_of(std::string_view utf8) {
  auto path = path_from_utf8(utf8);
  EXPECT_TRUE(path.has_value()) << path.error();
  return path.value_or(fs::path());
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder of its
// own.
class FileTest : public ::testing::Test {
protected:
  // The random number keeps test processes that run at the same time out of each other's folders.
  FileTest() : dir_(fs::temp_directory_path() / ("tickstone-file-test-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(dir_);
  }
  ~FileTest() override {
    // With an error code remove_all reports failure instead of throwing, and an exception leaving
    // a destructor would end the program.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Joins the parts as UTF-8 and converts once, so the name never passes through the narrow code
  // page of a Windows path.
  [[nodiscard]] fs::path in_dir(std::string_view utf8_name) const {
    return path_of(path_to_utf8(dir_) + "/" + std::string(utf8_name));
  }

  // ASSERT_TRUE returns from this helper only; after a failure the calling test still goes on to
  // its own checks.
  void write_file(const fs::path& path, std::string_view bytes) const {
    auto file = OutputFile::create(path);
    ASSERT_TRUE(file.has_value()) << file.error().message;
    ASSERT_TRUE(file->write(bytes).has_value());
  }

  fs::path dir_;
};

TEST_F(FileTest, ReadsBackExactlyWhatWasWritten) {
  // The length is given because the text holds a zero byte, where a plain literal would end: 5 + 2
  // + 1 + 1 + 6 = 15.
  const std::string bytes("<svg>\r\n\0\xFF</svg>", 15);
  const fs::path path = in_dir("face.svg");
  write_file(path, bytes);
  EXPECT_EQ(read_regular_file(path, 1024), bytes);
}

TEST_F(FileTest, NamesOutsideTheAnsiCodePageNameTheFileThemselves) {
  const fs::path path = in_dir(kForeignName);
  write_file(path, "<svg/>");
  EXPECT_EQ(read_regular_file(path, 1024), "<svg/>");
  // The folder holds the file under that very name, not under a narrowed one.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(path_to_utf8(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{std::string(kForeignName)});
}

TEST_F(FileTest, TheLimitIsInclusive) {
  const fs::path path = in_dir("ten.svg");
  write_file(path, "0123456789");
  EXPECT_EQ(read_regular_file(path, 10), "0123456789");
  EXPECT_EQ(read_regular_file(path, 9),
            std::unexpected(FileError{FileProblem::TooLarge, "the file holds 10 bytes, more than the limit of 9 bytes"}));
  const fs::path empty = in_dir("empty.svg");
  write_file(empty, "");
  // Zero bytes are not more than a limit of zero, so an empty file reads as empty text, not as an
  // error.
  EXPECT_EQ(read_regular_file(empty, 0), "");
}

TEST_F(FileTest, ADirectoryIsRefusedByWhatItIs) {
  const fs::path folder = in_dir("x.svg");
  fs::create_directory(folder);
  EXPECT_EQ(read_regular_file(folder, 1024),
            std::unexpected(FileError{FileProblem::NotRegularFile, "the path names a directory, not a regular file"}));
  EXPECT_EQ(OutputFile::create(folder).error(), (FileError{FileProblem::NotRegularFile, "the path names a directory"}));
}

TEST_F(FileTest, MissingFilesAndFoldersAreNotFound) {
  EXPECT_EQ(read_regular_file(in_dir("none.svg"), 1024).error().problem, FileProblem::NotFound);
  EXPECT_EQ(read_regular_file(in_dir("none/face.svg"), 1024).error().problem, FileProblem::NotFound);
  // Creating a file does not create the folder above it.
  EXPECT_EQ(OutputFile::create(in_dir("none/run.log")).error().problem, FileProblem::NotFound);
}

TEST_F(FileTest, CreatingTruncatesAndMovingKeepsTheFileOpen) {
  const fs::path path = in_dir("run.log");
  write_file(path, "old contents that are longer");
  auto file = OutputFile::create(path);
  ASSERT_TRUE(file.has_value());
  // Nothing has been written yet, so the empty result shows that create itself truncates, not the
  // first write.
  EXPECT_EQ(read_regular_file(path, 1024), "");
  OutputFile moved = std::move(*file);
  EXPECT_TRUE(moved.write("new").has_value());
  EXPECT_TRUE(moved.sync().has_value());
  // Read while moved still holds the file open: the bytes must be visible before it is closed.
  EXPECT_EQ(read_regular_file(path, 1024), "new");
}

TEST(PathFromUtf8, RoundTripsThroughTheSystemsPath) {
  // The last name starts with a four-byte UTF-8 sequence, which takes a surrogate pair in the
  // UTF-16 of a Windows path. The first also checks that forward slashes come back unchanged.
  for (const std::string_view text : {std::string_view("C:/Uhren/Zifferbl\xC3\xA4tter/gro\xC3\x9F.svg"), kForeignName,
                                      std::string_view("\xF0\x9F\x95\x90.svg")}) {
    EXPECT_EQ(path_to_utf8(path_of(text)), text);
  }
}

}  // namespace
}  // namespace tickstone::platform
