// Files and environment variables named outside the ANSI code page, and
// output to a pipe, against the Win32 API itself (Wine in CI, whose ANSI code
// page is 1252).

#include <windows.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <future>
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

// The server end of a named pipe of the test's own, with a buffer of 4 KiB
// that nobody reads until the test says so.
class SlowPipe {
public:
  SlowPipe()
      : name_(L"\\\\.\\pipe\\tickstone-file-test-" + std::to_wstring(GetCurrentProcessId())),
        server_(CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                 1, 4096, 4096, 0, nullptr)) {}
  SlowPipe(const SlowPipe&) = delete;
  SlowPipe& operator=(const SlowPipe&) = delete;
  ~SlowPipe() { close(); }

  [[nodiscard]] bool created() const { return server_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] fs::path path() const { return name_; }
  std::string read_some() {
    std::string buffer(64 * 1024, '\0');
    DWORD got = 0;
    if (!ReadFile(server_, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return {};
    buffer.resize(got);
    return buffer;
  }
  // Also ends a write that waits for the reader.
  void close() {
    if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
    server_ = INVALID_HANDLE_VALUE;
  }

private:
  std::wstring name_;
  HANDLE server_;
};

TEST(Win32OutputFile, WritingToAPipeNeverWaits) {
  SlowPipe pipe;
  ASSERT_TRUE(pipe.created()) << system_error(GetLastError()).message;
  auto file = OutputFile::create(pipe.path());
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_TRUE(file->write("a record\n").has_value());

  // A reader that does not keep up makes writes fail once the pipe is full.
  // They run aside, so that a write that waits fails the test instead of
  // holding it; closing the pipe ends such a write. A block that does not
  // fit whole is taken in part (Windows) or not at all (Wine).
  auto writes = std::async(std::launch::async, [&file] {
    const std::string block(1000, 'x');
    std::expected<void, FileError> written;
    for (int i = 0; i < 64 && written; ++i) written = file->write(block);
    return written;
  });
  if (writes.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    pipe.close();
    FAIL() << "a write to a full pipe waited for its reader";
  }
  EXPECT_EQ(writes.get(),
            std::unexpected(FileError{FileProblem::Other, "the pipe is full: its reader does not keep up"}));
  // Flushing does not wait for the reader either.
  EXPECT_TRUE(file->sync().has_value());
  EXPECT_TRUE(pipe.read_some().starts_with("a record\nxxx"));
  EXPECT_TRUE(file->write("after a read\n").has_value());

  // A reader that has gone makes writes fail with the system's reason.
  pipe.close();
  EXPECT_EQ(file->write("after the reader\n"),
            std::unexpected(FileError{FileProblem::Other, system_error(ERROR_NO_DATA).message}));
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
  for (const std::wstring& value : {L"C:\\Uhren\\" + std::wstring(kWideName), std::wstring(L"a\xD800z.log")}) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"TICKSTONE_TEST_VARIABLE", value.c_str()));
    EXPECT_EQ(environment_path("TICKSTONE_TEST_VARIABLE"), fs::path(value));
  }
  SetEnvironmentVariableW(L"TICKSTONE_TEST_VARIABLE", nullptr);
  EXPECT_EQ(environment_path("TICKSTONE_TEST_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace tickstone::platform
