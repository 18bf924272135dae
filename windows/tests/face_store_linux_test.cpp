// The option store over the Linux registry file: what a broken file does.

#include <fstream>

#include <gtest/gtest.h>

#include "builtin_face.h"
#include "face_store.h"
#include "test_registry.h"

namespace tickstone::windows {
namespace {

class FaceStoreFileTest : public ::testing::Test {
protected:
  std::filesystem::path file() const { return registry_.folder() / "tickstone" / "registry.reg"; }
  void write_file(std::string_view text) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }

  platform::testing::TestRegistry registry_;
};

TEST_F(FaceStoreFileTest, AHandEditedFileLoads) {
  write_file(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\r\n"
      "\"Color\"=\" #FFCC00 \"\r\n"
      "\"size\"=dword:00000078\r\n"
      "\"seconds\"=dword:00000000\r\n");
  EXPECT_EQ(load_face_settings("orl", BUILTIN_FACE_OPTIONS),
            (settings::OptionMap{{"color", settings::Rgb{0xFF, 0xCC, 0x00}}, {"seconds", false}}));
}

TEST_F(FaceStoreFileTest, ATruncatedFileLoadsNothingAndASaveStartsAfresh) {
  const std::string truncated =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n\"color\"=\"#cc99";
  write_file(truncated);
  EXPECT_TRUE(load_face_settings("Orl", BUILTIN_FACE_OPTIONS).empty());
  ASSERT_TRUE(save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 80}}).has_value());
  EXPECT_EQ(load_face_settings("Orl", BUILTIN_FACE_OPTIONS), (settings::OptionMap{{"size", 80}}));
  std::ifstream kept(file().string() + ".corrupt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), truncated);
}

TEST_F(FaceStoreFileTest, ASaveThatCannotWriteGivesTheSystemError) {
  std::filesystem::create_directories(file());
  const auto saved = save_face_settings("Orl", BUILTIN_FACE_OPTIONS, {{"size", 80}});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().code, platform::kErrorAccessDenied);
  EXPECT_EQ(saved.error().message, "Cannot read " + file().string() + ": Is a directory");
  EXPECT_TRUE(load_face_settings("Orl", BUILTIN_FACE_OPTIONS).empty());
}

}  // namespace
}  // namespace tickstone::windows
