#include "tickstone/platform/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "file_common.h"
#include "linux/descriptor.h"

namespace tickstone::platform {
namespace {

FileError system_failure(int error) {
  const FileProblem problem = error == ENOENT || error == ENOTDIR ? FileProblem::NotFound : FileProblem::Other;
  return {problem, std::system_category().message(error)};
}

std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return kDirectoryKind;
  if (S_ISFIFO(mode)) return kNamedPipeKind;
  if (S_ISCHR(mode)) return kCharacterDeviceKind;
  if (S_ISBLK(mode)) return kBlockDeviceKind;
  if (S_ISSOCK(mode)) return kSocketKind;
  return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> path_from_utf8(std::string_view text) {
  // Linux names files with bytes, and UTF-8 texts are those bytes.
  return std::filesystem::path(std::string(text));
}

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // What the path names is asked before anything is opened: opening a device
  // can act by itself (a tape rewinds), opening a FIFO waits for a writer.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return std::unexpected(system_failure(errno));
  if (!S_ISREG(named.st_mode)) return std::unexpected(not_a_regular_file(kind_of(named.st_mode)));

  // The name can be given to something else in between, so the open file is
  // asked again; O_NONBLOCK keeps open() from waiting should it be a FIFO by then.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(system_failure(errno));
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return std::unexpected(system_failure(errno));
  if (!S_ISREG(opened.st_mode)) return std::unexpected(not_a_regular_file(kind_of(opened.st_mode)));
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size > max_bytes) return std::unexpected(too_large(size, max_bytes));
  // Reads of a regular file wait for the disk as they should.
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return read_up_to_limit(size, max_bytes, [fd = file.get()](char* buffer, std::size_t count)
                              -> std::expected<std::size_t, FileError> {
    while (true) {
      const ssize_t got = ::read(fd, buffer, count);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return std::unexpected(system_failure(errno));
    }
  });
}

std::expected<OutputFile, FileError> OutputFile::create(const std::filesystem::path& path) {
  // O_NONBLOCK makes opening a FIFO without a reader fail at once (ENXIO)
  // instead of waiting for one, and later writes to a full pipe fail instead
  // of waiting for the reader. Regular files and terminals ignore it for
  // writing. O_TRUNC leaves FIFOs and devices alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat named {};
    if (error == ENXIO && ::stat(path.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) {
      return std::unexpected(pipe_without_reader());
    }
    if (error == EISDIR) return std::unexpected(cannot_write_to(kDirectoryKind));
    return std::unexpected(system_failure(error));
  }
  Descriptor file(fd);
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return std::unexpected(system_failure(errno));
  // Nobody means to write a log over a disk.
  if (S_ISBLK(opened.st_mode)) return std::unexpected(cannot_write_to(kBlockDeviceKind));
  return OutputFile(file.release());
}

std::expected<void, FileError> OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_failure(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, FileError> OutputFile::sync() {
  if (::fsync(static_cast<int>(handle_)) == 0) return {};
  // Pipes, terminals and /dev/null cannot be synced and need not be.
  if (errno == EINVAL || errno == EROFS) return {};
  return std::unexpected(system_failure(errno));
}

void OutputFile::close() noexcept {
  if (handle_ != kNoFileHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoFileHandle;
}

void survive_closed_pipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace tickstone::platform
