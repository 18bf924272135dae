// The face file as the clock's start reads it: UTF-8 text from a regular
// file of at most kMaxFaceFileBytes.

#include "tickstone/view/face_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tickstone::view {
namespace {

namespace fs = std::filesystem;

// Gives the tests a directory under the system's temporary one and removes it afterwards. The
// process id in its name keeps test processes that run at the same time apart.
class FaceFileTest : public ::testing::Test {
protected:
  FaceFileTest() : dir_(fs::temp_directory_path() / ("tickstone-face-file-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~FaceFileTest() override {
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  [[nodiscard]] std::string write(std::string_view name, std::string_view bytes) const {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  fs::path dir_;
};

TEST_F(FaceFileTest, ReadsUtf8TextUpToTheLimit) {
  EXPECT_EQ(read_face_file(write("f\xC3\xBC.svg", "<svg>\xC3\xA4</svg>")), "<svg>\xC3\xA4</svg>");
  const std::string at_limit = write("big.svg", "");
  // Growing the file fills it with zero bytes, which are valid UTF-8, so only the size is put to
  // the test. A failed read would give size 0 below.
  fs::resize_file(at_limit, kMaxFaceFileBytes);
  EXPECT_EQ(read_face_file(at_limit).value_or("").size(), kMaxFaceFileBytes);
}

TEST_F(FaceFileTest, SaysWhyAFileIsNotRead) {
  const std::string over = write("over.svg", "");
  fs::resize_file(over, kMaxFaceFileBytes + 1);
  const fs::path folder = dir_ / "x.svg";
  fs::create_directory(folder);
  struct Row {
    std::string path;
    std::string_view message;
  };
  // In the last row, E9 opens a three-byte UTF-8 sequence, but the next byte is '<' and cannot
  // continue it.
  const Row rows[] = {
      {(dir_ / "none.svg").string(), "No such file or directory"},
      {folder.string(), "the path names a directory, not a regular file"},
      {"/dev/zero", "the path names a character device, not a regular file"},
      {over, "the file holds 4194305 bytes, more than the limit of 4194304 bytes"},
      {write("latin1.svg", "<svg>\xE9</svg>"), "stream did not contain valid UTF-8"},
  };
  for (const Row& row : rows) EXPECT_EQ(read_face_file(row.path), std::unexpected(std::string(row.message))) << row.path;
}

}  // namespace
}  // namespace tickstone::view
