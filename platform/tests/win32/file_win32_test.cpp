// Files and environment variables named outside the ANSI code page, against
// the Win32 API itself (Wine in CI, whose ANSI code page is 1252).

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tickstone/platform/environment.h"
#include "tickstone/platform/file.h"
#include "win32/system_error.h"

namespace tickstone::platform {
namespace {

namespace fs = std::filesystem;

// "Ζωή 時計.svg": Greek and CJK letters, none of them in code page 1252.
constexpr std::string_view kUtf8Name = "\xCE\x96\xCF\x89\xCE\xAE \xE6\x99\x82\xE8\xA8\x88.svg";
constexpr std::wstring_view kWideName = L"\u0396\u03c9\u03ae \u6642\u8a08.svg";

class Win32FileTest : public ::testing::Test {
protected:
  Win32FileTest()
      : dir_(fs::temp_directory_path() / ("tickstone-file-test-" + std::to_string(GetCurrentProcessId()))) {
    fs::create_directories(dir_);
  }
  ~Win32FileTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  [[nodiscard]] std::wstring wide(std::wstring_view name) const { return (dir_ / std::wstring(name)).wstring(); }
  [[nodiscard]] fs::path from_utf8(std::string_view name) const {
    return path_from_utf8(path_to_utf8(dir_) + "\\" + std::string(name)).value();
  }

  fs::path dir_;
};

TEST_F(Win32FileTest, AFileNamedInUtf16IsReadByItsUtf8Name) {
  const HANDLE file = CreateFileW(wide(kWideName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "<svg/>", 6, &written, nullptr);
  CloseHandle(file);

  EXPECT_EQ(read_regular_file(from_utf8(kUtf8Name), 1024), "<svg/>");
  // The narrow path that the helper replaces goes through the ANSI code
  // page, which cannot name the file.
  if (GetACP() != CP_UTF8) {
    EXPECT_FALSE(std::ifstream(path_to_utf8(dir_) + "\\" + std::string(kUtf8Name)).is_open());
  }
}

TEST_F(Win32FileTest, AFileCreatedByItsUtf8NameHasThatNameInUtf16) {
  auto file = OutputFile::create(from_utf8(kUtf8Name));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  ASSERT_TRUE(file->write("record").has_value());
  EXPECT_NE(GetFileAttributesW(wide(kWideName).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32FileTest, DevicesAreNotReadAndTakeOutput) {
  EXPECT_EQ(read_regular_file(L"NUL", 1024),
            std::unexpected(FileError{FileProblem::NotRegularFile, "the path names a character device, not a regular file"}));
  auto null = OutputFile::create(L"NUL");
  ASSERT_TRUE(null.has_value()) << null.error().message;
  EXPECT_TRUE(null->write("gone").has_value());
  EXPECT_TRUE(null->sync().has_value());
}

TEST_F(Win32FileTest, RefusalsCarryTheSystemsText) {
  EXPECT_EQ(read_regular_file(from_utf8("none.svg"), 1024),
            std::unexpected(FileError{FileProblem::NotFound, system_error(ERROR_FILE_NOT_FOUND).message}));
  EXPECT_EQ(read_regular_file(from_utf8("none\\face.svg"), 1024),
            std::unexpected(FileError{FileProblem::NotFound, system_error(ERROR_PATH_NOT_FOUND).message}));
  EXPECT_EQ(path_from_utf8("C:\\\xFF.svg"), std::unexpected(std::string("the path is not valid UTF-8")));
}

TEST(Win32EnvironmentVariable, IsReadFromTheWideEnvironment) {
  const std::wstring value = L"C:\\Uhren\\" + std::wstring(kWideName);
  ASSERT_TRUE(SetEnvironmentVariableW(L"TICKSTONE_TEST_VARIABLE", value.c_str()));
  EXPECT_EQ(environment_variable("TICKSTONE_TEST_VARIABLE"), "C:\\Uhren\\" + std::string(kUtf8Name));
  ASSERT_TRUE(SetEnvironmentVariableW(L"TICKSTONE_TEST_VARIABLE", L""));
  EXPECT_EQ(environment_variable("TICKSTONE_TEST_VARIABLE"), "");
  ASSERT_TRUE(SetEnvironmentVariableW(L"TICKSTONE_TEST_VARIABLE", L"a\xD800z"));
  EXPECT_EQ(environment_variable("TICKSTONE_TEST_VARIABLE"), std::nullopt);
  SetEnvironmentVariableW(L"TICKSTONE_TEST_VARIABLE", nullptr);
  EXPECT_EQ(environment_variable("TICKSTONE_TEST_VARIABLE"), std::nullopt);
}

TEST(Win32EnvironmentPath, IsTheWideValueAsItIs) {
  // An unpaired surrogate is no Unicode text, but it can name a file.
  for (const std::wstring value : {L"C:\\Uhren\\" + std::wstring(kWideName), std::wstring(L"a\xD800z.log")}) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"TICKSTONE_TEST_VARIABLE", value.c_str()));
    EXPECT_EQ(environment_path("TICKSTONE_TEST_VARIABLE"), fs::path(value));
  }
  SetEnvironmentVariableW(L"TICKSTONE_TEST_VARIABLE", nullptr);
  EXPECT_EQ(environment_path("TICKSTONE_TEST_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace tickstone::platform
