#include "linux/registry_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "linux/descriptor.h"
#include "tickstone/try.h"

namespace tickstone::platform {
namespace {

std::uint32_t windows_code(int error) {
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case ENOMEM: return kErrorOutOfMemory;
    case EROFS: return kErrorWriteProtect;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    default: return kErrorIoDevice;
  }
}

SystemError file_error(int error, std::string_view action, const std::filesystem::path& path) {
  return {windows_code(error),
          std::string(action) + " " + path.string() + ": " + std::generic_category().message(error)};
}

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// Opens without blocking (open() of a FIFO waits for its other end, for ever
// when nobody comes) and without making a terminal the process's own; whether
// the file is regular is then checked on the descriptor.
int open_file(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  return ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
}

std::string_view not_regular_reason(mode_t mode) {
  if (S_ISDIR(mode)) return "Is a directory";
  if (S_ISFIFO(mode)) return "Is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "Is a character device, not a regular file";
  if (S_ISBLK(mode)) return "Is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "Is a socket, not a regular file";
  return "Is not a regular file";
}

SystemError not_regular_error(mode_t mode, std::string_view action, const std::filesystem::path& path) {
  return {kErrorAccessDenied, std::string(action) + " " + path.string() + ": " + std::string(not_regular_reason(mode))};
}

// The error of an open() that failed. A socket cannot be opened at all
// (ENXIO), so the file's kind is looked up to give the true reason, as
// "{action} {path}: Is a socket, ...".
SystemError open_error(int error, std::string_view action, const std::filesystem::path& path) {
  struct stat info {};
  if (error == ENXIO && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return not_regular_error(info.st_mode, action, path);
  }
  return file_error(error, "Cannot open", path);
}

// The file's size, or an error that says what the file is instead.
std::expected<std::uintmax_t, SystemError> regular_file_size(int fd, std::string_view action,
                                                             const std::filesystem::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(file_error(errno, action, path));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular_error(info.st_mode, action, path));
  return static_cast<std::uintmax_t>(info.st_size);
}

std::string limit_text() { return "; the limit is " + std::to_string(kMaxRegistryFileBytes); }

std::expected<void, SystemError> write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    const ssize_t count = ::write(fd, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::unexpected(file_error(errno, "Cannot write", path));
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

std::string duration_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

// Links the file under the first free name of its corrupt copies and gives
// that name; the file keeps its own name until the new file is renamed over it.
std::expected<std::filesystem::path, SystemError> keep_corrupt_copy(const std::filesystem::path& path) {
  for (int number = 1; number <= kMaxCorruptCopies; ++number) {
    std::filesystem::path aside = path.string() + ".corrupt";
    if (number > 1) aside += "." + std::to_string(number);
    // link() never replaces a name that exists, so no earlier copy is lost,
    // not even to another program writing in the folder at the same time.
    if (::link(path.c_str(), aside.c_str()) == 0) return aside;
    if (errno != EEXIST) return std::unexpected(file_error(errno, "Cannot keep a copy of", path));
  }
  return std::unexpected(SystemError{
      kErrorAlreadyExists, "Cannot keep a copy of " + path.string() + ": " + std::to_string(kMaxCorruptCopies) +
                               " corrupt copies are kept beside it already; move them away to save again"});
}

}  // namespace

std::expected<std::filesystem::path, SystemError> registry_file_path() {
  std::optional<std::filesystem::path> config = absolute_variable("XDG_CONFIG_HOME");
  if (!config) {
    std::optional<std::filesystem::path> home = absolute_variable("HOME");
    if (!home) {
      if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        home = std::filesystem::path(entry->pw_dir);
      }
    }
    if (!home) return std::unexpected(SystemError{kErrorPathNotFound, "The home folder is not known."});
    config = *home / ".config";
  }
  return *config / "tickstone" / "registry.reg";
}

std::expected<std::optional<std::string>, SystemError> read_registry_file(const std::filesystem::path& path) {
  Descriptor fd(open_file(path, O_RDONLY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(open_error(errno, "Cannot read", path));
  }
  TS_TRY(const std::uintmax_t size, regular_file_size(fd.get(), "Cannot read", path));
  if (size > kMaxRegistryFileBytes) {
    return std::unexpected(SystemError{kErrorFileTooLarge, "Cannot read " + path.string() + ": it holds " +
                                                               std::to_string(size) + " bytes" + limit_text()});
  }
  // The size can change while the file is read (a file written in place by
  // another program), so the limit holds for what is read as well.
  std::string bytes;
  std::string buffer(65536, '\0');
  while (bytes.size() <= kMaxRegistryFileBytes) {
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::unexpected(file_error(errno, "Cannot read", path));
    if (count == 0) return bytes;
    bytes.append(buffer, 0, static_cast<std::size_t>(count));
  }
  return std::unexpected(SystemError{kErrorFileTooLarge, "Cannot read " + path.string() +
                                                             ": it grew while it was read to more than the limit of " +
                                                             std::to_string(kMaxRegistryFileBytes) + " bytes"});
}

std::expected<void, SystemError> replace_registry_file(const std::filesystem::path& path, std::string_view text,
                                                       OldFile old_file) {
  if (text.size() > kMaxRegistryFileBytes) {
    return std::unexpected(SystemError{kErrorFileTooLarge, "Cannot write " + path.string() + ": it would hold " +
                                                               std::to_string(text.size()) + " bytes" + limit_text()});
  }
  const std::filesystem::path folder = path.parent_path();
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return std::unexpected(file_error(created.value(), "Cannot create", folder));

  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(file_error(errno, "Cannot create", temporary));

  auto written = write_all(fd.get(), text, temporary);
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(file_error(errno, "Cannot write", temporary));
  if (written && ::close(fd.release()) != 0) written = std::unexpected(file_error(errno, "Cannot write", temporary));
  std::optional<std::filesystem::path> kept;
  if (written && old_file == OldFile::KeepAsCorrupt) {
    auto copy = keep_corrupt_copy(path);
    if (copy) {
      kept = std::move(*copy);
    } else {
      written = std::unexpected(std::move(copy).error());
    }
  }
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = std::unexpected(file_error(errno, "Cannot replace", path));
  }
  if (!written) {
    ::unlink(temporary.c_str());
    // The old file still has its own name, so the copy is not needed.
    if (kept) ::unlink(kept->c_str());
    return written;
  }
  // The rename itself reaches the disk with the folder's entry.
  Descriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() >= 0) ::fsync(folder_fd.get());
  return {};
}

std::expected<RegistryFileLock, SystemError> RegistryFileLock::acquire(const std::filesystem::path& file,
                                                                       std::chrono::milliseconds wait) {
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  const std::filesystem::path lock_path = file.string() + ".lock";
  Descriptor fd(open_file(lock_path, O_RDWR | O_CREAT, 0600));
  if (fd.get() < 0) return std::unexpected(open_error(errno, "Cannot lock", lock_path));
  TS_TRY_VOID(regular_file_size(fd.get(), "Cannot lock", lock_path));

  // flock cannot wait with a deadline, so it is tried without waiting, with
  // pauses that grow to 50 ms: a lock that is let go is taken within one.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(file_error(errno, "Cannot lock", lock_path));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return std::unexpected(SystemError{kErrorLockViolation, "Cannot lock " + lock_path.string() +
                                                                  ": another process still holds it after " +
                                                                  duration_text(wait)});
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{50});
  }
  return RegistryFileLock(fd.release());
}

RegistryFileLock::RegistryFileLock(RegistryFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RegistryFileLock::~RegistryFileLock() {
  if (fd_ >= 0) ::close(fd_);  // Closing the descriptor lets the lock go.
}

}  // namespace tickstone::platform
