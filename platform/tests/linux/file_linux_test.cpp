// What a Linux path can name besides a regular file, and how reading and
// writing meet it: nothing may wait, read without end or end the process.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tickstone/platform/environment.h"
#include "tickstone/platform/file.h"

namespace tickstone::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks how reading and writing meet paths that lead to pipes, sockets, devices, folders, sparse
// files and /proc files, and how environment variables are read as text and as paths. The fixture
// gives a test its own folder; the test makes such an object there, passes its path to
// read_regular_file() or OutputFile::create(), and compares the whole error, problem and message
// together. This limit, 8388608 bytes, appears in one of those messages.
constexpr std::uint64_t kLimit = 8 * 1024 * 1024;

class LinuxFileTest : public ::testing::Test {
protected:
  LinuxFileTest() : dir_(fs::temp_directory_path() / ("tickstone-file-test-" + std::to_string(::getpid()))) {
    fs::create_directories(dir_);
  }
  ~LinuxFileTest() override {
    std::error_code ignored;
    // With an error_code a failed removal is reported there instead of being thrown out of the
    // destructor, which would end the process.
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

FileError not_regular(std::string_view message) { return {FileProblem::NotRegularFile, std::string(message)}; }

TEST_F(LinuxFileTest, OnlyRegularFilesAreRead) {
  const fs::path fifo = dir_ / "fifo.svg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = dir_ / "zero.svg";
  fs::create_symlink("/dev/zero", zero);
  const fs::path socket_path = dir_ / "socket.svg";
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.native().copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  struct Case {
    fs::path path;
    std::string_view message;
  };
  // /dev/zero is reached through a link, and the message still names a device: the kind that
  // counts is the target's, not the link's.
  for (const Case& c : {Case{fifo, "the path names a named pipe (FIFO), not a regular file"},
                        Case{zero, "the path names a character device, not a regular file"},
                        Case{"/dev/urandom", "the path names a character device, not a regular file"},
                        Case{socket_path, "the path names a socket, not a regular file"},
                        Case{dir_, "the path names a directory, not a regular file"}}) {
    // A FIFO without a writer would keep a blocking open() waiting for ever.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_regular_file(c.path, kLimit), std::unexpected(not_regular(c.message))) << c.path;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  }
  ::close(socket_fd);
}

TEST_F(LinuxFileTest, ASparseFileIsRefusedBySizeWithoutReadingIt) {
  const fs::path sparse = dir_ / "sparse.svg";
  const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // 100 << 30 is 107374182400, the size in the message below. ftruncate() extends the file as a
  // hole, so the test takes next to no disk space.
  ASSERT_EQ(::ftruncate(fd, off_t{100} << 30), 0) << "the file system takes no 100 GiB sparse file";
  ::close(fd);
  EXPECT_EQ(read_regular_file(sparse, kLimit),
            std::unexpected(FileError{FileProblem::TooLarge,
                                      "the file holds 107374182400 bytes, more than the limit of 8388608 bytes"}));
}

TEST_F(LinuxFileTest, FilesWithoutASizeAreReadUpToTheLimit) {
  // /proc files say they hold 0 bytes.
  const auto status = read_regular_file("/proc/self/status", kLimit);
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  // The stated size of 0 is below the limit, so this refusal must come from counting what is read;
  // the message therefore gives no total.
  EXPECT_EQ(read_regular_file("/proc/self/status", 10),
            std::unexpected(FileError{FileProblem::TooLarge, "the file holds more than the limit of 10 bytes"}));
}

TEST_F(LinuxFileTest, SystemRefusalsKeepTheSystemsText) {
  const fs::path file = dir_ / "file";
  ASSERT_TRUE(OutputFile::create(file).has_value());
  EXPECT_EQ(read_regular_file(dir_ / "none.svg", kLimit),
            std::unexpected(FileError{FileProblem::NotFound, "No such file or directory"}));
  EXPECT_EQ(read_regular_file(file / "face.svg", kLimit),
            std::unexpected(FileError{FileProblem::NotFound, "Not a directory"}));
}

TEST_F(LinuxFileTest, WritingToAPipeNeverWaits) {
  const fs::path fifo = dir_ / "log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(OutputFile::create(fifo).error(),
            not_regular("the path names a named pipe (FIFO) that no process reads"));

  // A non-blocking open for reading succeeds without a writer. This end stays open but is not read
  // from, so what is written stays in the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto file = OutputFile::create(fifo);
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_TRUE(file->write("a record\n").has_value());
  // A reader that does not keep up makes writes fail once the pipe is full.
  const std::string block(64 * 1024, 'x');
  std::expected<void, FileError> written;
  // The loop ends at the first failure. Its 64 blocks of 64 KiB are 4 MiB, far more than the 64
  // KiB a Linux pipe holds by default.
  for (int i = 0; i < 64 && written; ++i) written = file->write(block);
  EXPECT_EQ(written, std::unexpected(FileError{FileProblem::Other, "Resource temporarily unavailable"}));
  EXPECT_TRUE(file->sync().has_value());

  // A reader that has gone makes writes fail instead of ending the process.
  survive_closed_pipes();
  ::close(reader);
  // Needs survive_closed_pipes() before it: SIGPIPE, raised by a write to a pipe without a reader,
  // ends the process by default before write() can return EPIPE.
  EXPECT_EQ(file->write("after the reader\n"), std::unexpected(FileError{FileProblem::Other, "Broken pipe"}));
}

TEST_F(LinuxFileTest, DevicesTakeOutputAsTheyDo) {
  auto null = OutputFile::create("/dev/null");
  ASSERT_TRUE(null.has_value());
  EXPECT_TRUE(null->write("gone").has_value());
  EXPECT_TRUE(null->sync().has_value());
  auto full = OutputFile::create("/dev/full");
  ASSERT_TRUE(full.has_value());
  // /dev/full opens like a writable file and refuses the write with ENOSPC, as a full disk would.
  EXPECT_EQ(full->write("record"), std::unexpected(FileError{FileProblem::Other, "No space left on device"}));
}

TEST(EnvironmentVariable, IsUnicodeTextOrNothing) {
  ::setenv("TICKSTONE_TEST_VARIABLE", "/tmp/Zifferbl\xC3\xA4tter/run.log", 1);
  EXPECT_EQ(environment_variable("TICKSTONE_TEST_VARIABLE"), "/tmp/Zifferbl\xC3\xA4tter/run.log");
  ::setenv("TICKSTONE_TEST_VARIABLE", "/tmp/\xFF.log", 1);
  // The byte FF occurs in no UTF-8 text, so the result is the same as for an unset variable; a
  // caller cannot tell the two apart.
  EXPECT_EQ(environment_variable("TICKSTONE_TEST_VARIABLE"), std::nullopt);
  ::unsetenv("TICKSTONE_TEST_VARIABLE");
  EXPECT_EQ(environment_variable("TICKSTONE_TEST_VARIABLE"), std::nullopt);
}

TEST(EnvironmentPath, IsTheValuesBytesUtf8OrNot) {
  for (const char* value : {"/tmp/Zifferbl\xC3\xA4tter/run.log", "/tmp/\xFF\xFE.log", ""}) {
    ::setenv("TICKSTONE_TEST_VARIABLE", value, 1);
    // The bytes go into the path unchanged, even FF FE, which are not valid as UTF-8 text.
    EXPECT_EQ(environment_path("TICKSTONE_TEST_VARIABLE"), fs::path(value)) << value;
  }
  ::unsetenv("TICKSTONE_TEST_VARIABLE");
  EXPECT_EQ(environment_path("TICKSTONE_TEST_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace tickstone::platform
