#include "linux/registry_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "linux/descriptor.h"
#include "linux/duration_text.h"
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

// The file a write replaces: `store` after its symbolic links (see
// replace_registry_file), with what it is now, or nothing when there is no
// file there yet.
struct WriteTarget {
  std::filesystem::path file;
  std::optional<struct stat> existing;
};

std::expected<WriteTarget, SystemError> write_target(const std::filesystem::path& store) {
  std::filesystem::path current = store;
  for (int followed = 0;; ++followed) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      // A dangling link names the file to make; a missing folder on the way
      // is reported when the new file cannot be made in it.
      if (errno == ENOENT) return WriteTarget{current, std::nullopt};
      return std::unexpected(file_error(errno, "Cannot write", current));
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular_error(info.st_mode, "Cannot write", current));
      return WriteTarget{current, info};
    }
    if (followed == kMaxRegistryLinks) return std::unexpected(file_error(ELOOP, "Cannot write", store));
    if (info.st_uid != ::geteuid()) {
      return std::unexpected(SystemError{kErrorAccessDenied, "Cannot write " + store.string() + ": the symbolic link " +
                                                                 current.string() + " belongs to another user"});
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t size = ::readlink(current.c_str(), target.data(), target.size());
    if (size < 0) return std::unexpected(file_error(errno, "Cannot write", current));
    if (static_cast<std::size_t>(size) == target.size()) {
      return std::unexpected(file_error(ENAMETOOLONG, "Cannot write", current));
    }
    target.resize(static_cast<std::size_t>(size));
    // Not normalised: "..", after a folder that is itself a link, leads
    // where the system says, which is not always where the text says.
    current = current.parent_path() / target;
  }
}

// Marks the temporary files of a save, after a dot and the name of the file
// they replace. Nobody names a file of their own so, which is what lets a save
// tell its leftovers from a person's ".registry.reg.backup" by the name alone.
constexpr std::string_view kTemporaryMarker = ".tickstone-tmp-";

// The random part of a temporary name: mkostemp fills in exactly six Xs.
constexpr std::string_view kTemporaryRandom = "XXXXXX";

// The name of a temporary file for `file`, before mkostemp fills in the Xs.
std::string temporary_pattern(const std::filesystem::path& file) {
  return (file.parent_path() /
          ("." + file.filename().string() + std::string(kTemporaryMarker) + std::string(kTemporaryRandom)))
      .string();
}

// Whether `name` is one that temporary_pattern() gives for `file_name`:
// glibc fills the Xs with ASCII letters and digits.
bool is_temporary_name(std::string_view name, std::string_view file_name) {
  if (!name.starts_with('.')) return false;
  name.remove_prefix(1);
  if (!name.starts_with(file_name)) return false;
  name.remove_prefix(file_name.size());
  if (!name.starts_with(kTemporaryMarker)) return false;
  name.remove_prefix(kTemporaryMarker.size());
  return name.size() == kTemporaryRandom.size() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Removes the temporary files that saves of `file` left behind when they
// were ended half-way (a crash, a kill, a power cut). Only regular files of
// our own user are ours; anything else of that name is left alone. Nothing
// here can fail a save: a leftover that stays only takes some room. Leftovers
// of the earlier naming, ".<file>.XXXXXX", stay too: that name is one a
// person gives a file of their own (".registry.reg.backup").
void remove_leftovers(const std::filesystem::path& file) {
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(file.parent_path().c_str()), ::closedir);
  if (!entries) return;
  const int folder = ::dirfd(entries.get());
  const std::string file_name = file.filename().string();
  while (const dirent* entry = ::readdir(entries.get())) {
    if (!is_temporary_name(entry->d_name, file_name)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) ::unlinkat(folder, entry->d_name, 0);
  }
}

// The permission bits for the new file that replaces `existing`. Set-user
// and set-group bits are not kept: no settings file needs them. When the
// new file cannot have the old one's group (a group we are not in), the
// group's bits are those of everybody else, so a group that the old file
// kept out is never let in.
mode_t kept_mode(const struct stat& existing, bool group_kept) {
  const mode_t mode = existing.st_mode & 0777;
  if (group_kept) return mode;
  return (mode & 0707) | ((mode & 07) << 3);
}

// Gives the new file the old one's group and permission bits, where the
// file system has them. One without Unix permissions (FAT, some network
// shares) refuses fchmod (EPERM, ENOSYS, measured on FAT through FUSE): the
// new file then keeps the mode it was made with, for its owner only, which
// never lets anybody in whom the old file kept out, so the save goes on.
void keep_mode(int fd, const struct stat& existing) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return;
  const bool group_kept =
      made.st_gid == existing.st_gid || ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0;
  const mode_t mode = kept_mode(existing, group_kept);
  if ((made.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
}

// Copies `file` to `aside`, which must not exist yet; false when it does.
// The copy is for the owner only, as the new file would be.
std::expected<bool, SystemError> copy_aside(const std::filesystem::path& file, const std::filesystem::path& aside) {
  TS_TRY(const std::optional<std::string> bytes, read_registry_file(file));
  if (!bytes) return std::unexpected(file_error(ENOENT, "Cannot keep a copy of", file));
  Descriptor fd(open_file(aside, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (!fd) {
    if (errno == EEXIST) return false;
    return std::unexpected(file_error(errno, "Cannot keep a copy of", file));
  }
  auto written = write_all(fd.get(), *bytes, aside);
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(file_error(errno, "Cannot write", aside));
  if (written && ::close(fd.release()) != 0) written = std::unexpected(file_error(errno, "Cannot write", aside));
  if (!written) {
    ::unlink(aside.c_str());
    return std::unexpected(std::move(written).error());
  }
  return true;
}

// Keeps the file under the first free name of its corrupt copies and gives
// that name; the file keeps its own name until the new file is renamed over it.
std::expected<std::filesystem::path, SystemError> keep_corrupt_copy(const std::filesystem::path& file,
                                                                    HardLinkCall hard_link) {
  for (int number = 1; number <= kMaxCorruptCopies; ++number) {
    std::filesystem::path aside = file.string() + ".corrupt";
    if (number > 1) aside += "." + std::to_string(number);
    // Neither link() nor an exclusive create replaces a name that exists, so
    // no earlier copy is lost, not even to another program writing in the
    // folder at the same time.
    if (hard_link(file.c_str(), aside.c_str()) == 0) return aside;
    if (errno == EEXIST) continue;
    // A file system without hard links (FAT, most network shares) refuses
    // with EPERM, EXDEV, EMLINK or EOPNOTSUPP; a copy serves as well, at
    // the cost of the bytes.
    TS_TRY(const bool copied, copy_aside(file, aside));
    if (copied) return aside;
  }
  return std::unexpected(SystemError{
      kErrorAlreadyExists, "Cannot keep a copy of " + file.string() + ": " + std::to_string(kMaxCorruptCopies) +
                               " corrupt copies are kept beside it already; move them away to save again"});
}

std::filesystem::path lock_path(const std::filesystem::path& file) { return file.string() + ".lock"; }

// The file whose lock a save of `store` takes: the file it writes, or the
// store itself when it leads to no file a save may write. Such a save fails
// when it reads or writes, with the reason, and writes nothing: the lock
// only has to keep it apart from other saves of the store.
std::filesystem::path locked_file(const std::filesystem::path& store) {
  auto target = write_target(store);
  return target ? std::move(target->file) : store;
}

// Opens the lock file and takes its lock, waiting while another writer holds
// it until `deadline`.
std::expected<Descriptor, SystemError> lock_file(const std::filesystem::path& path,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 std::chrono::milliseconds wait) {
  Descriptor fd(open_file(path, O_RDWR | O_CREAT, 0600));
  if (fd.get() < 0) return std::unexpected(open_error(errno, "Cannot lock", path));
  TS_TRY_VOID(regular_file_size(fd.get(), "Cannot lock", path));

  // flock cannot wait with a deadline, so it is tried without waiting, with
  // pauses that grow to 50 ms: a lock that is let go is taken within one.
  std::chrono::milliseconds pause{1};
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return std::unexpected(file_error(errno, "Cannot lock", path));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return std::unexpected(SystemError{kErrorLockViolation, "Cannot lock " + path.string() +
                                                                  ": another process still holds it after " +
                                                                  duration_text(wait)});
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds{50});
  }
  return fd;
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

std::expected<void, SystemError> replace_registry_file(const RegistryFileLock& lock,
                                                       const std::filesystem::path& path, std::string_view text,
                                                       OldFile old_file, HardLinkCall hard_link) {
  if (text.size() > kMaxRegistryFileBytes) {
    return std::unexpected(SystemError{kErrorFileTooLarge, "Cannot write " + path.string() + ": it would hold " +
                                                               std::to_string(text.size()) + " bytes" + limit_text()});
  }
  const std::filesystem::path store_folder = path.parent_path();
  std::error_code created;
  std::filesystem::create_directories(store_folder, created);
  if (created) return std::unexpected(file_error(created.value(), "Cannot create", store_folder));

  TS_TRY(const WriteTarget target, write_target(path));
  // Without the lock beside this file, a save of it through another link may
  // be at work, and each save's sweep would remove the other's temporary
  // file as a leftover.
  if (!lock.guards(target.file)) {
    return std::unexpected(SystemError{kErrorLockViolation,
                                       "Cannot write " + path.string() + ": it leads to " + target.file.string() +
                                           " now, whose lock this save does not hold (a symbolic link or the lock "
                                           "file was changed during the save)"});
  }
  remove_leftovers(target.file);
  const std::string pattern = temporary_pattern(target.file);
  std::string temporary = pattern;
  Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  // glibc leaves the last name it tried in the pattern, so the message
  // names the pattern itself.
  if (!fd) return std::unexpected(file_error(errno, "Cannot create", pattern));

  auto written = write_all(fd.get(), text, temporary);
  if (written && target.existing) keep_mode(fd.get(), *target.existing);
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(file_error(errno, "Cannot write", temporary));
  if (written && ::close(fd.release()) != 0) written = std::unexpected(file_error(errno, "Cannot write", temporary));
  std::optional<std::filesystem::path> kept;
  if (written && old_file == OldFile::KeepAsCorrupt && target.existing) {
    auto copy = keep_corrupt_copy(target.file, hard_link);
    if (copy) {
      kept = std::move(*copy);
    } else {
      written = std::unexpected(std::move(copy).error());
    }
  }
  if (written && ::rename(temporary.c_str(), target.file.c_str()) != 0) {
    written = std::unexpected(file_error(errno, "Cannot replace", target.file));
  }
  if (!written) {
    ::unlink(temporary.c_str());
    // The old file still has its own name, so the copy is not needed.
    if (kept) ::unlink(kept->c_str());
    return written;
  }
  // The rename itself reaches the disk with the folder's entry.
  Descriptor folder_fd(::open(target.file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd) ::fsync(folder_fd.get());
  return {};
}

std::expected<RegistryFileLock, SystemError> RegistryFileLock::acquire(const std::filesystem::path& store,
                                                                       std::chrono::milliseconds wait) {
  std::error_code ignored;
  std::filesystem::create_directories(store.parent_path(), ignored);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (int attempt = 0; attempt < kMaxRegistryLockAttempts; ++attempt) {
    TS_TRY(Descriptor fd, lock_file(lock_path(locked_file(store)), deadline, wait));
    RegistryFileLock lock(fd.release());
    // The links may have been changed while the lock was awaited: a lock
    // beside the file they led to before keeps no writer of the file they
    // lead to now away, so it is let go and that file's lock is taken.
    if (lock.guards(locked_file(store))) return lock;
  }
  return std::unexpected(SystemError{kErrorLockViolation, "Cannot lock " + store.string() +
                                                              ": its symbolic links led to another file each of the " +
                                                              std::to_string(kMaxRegistryLockAttempts) +
                                                              " times its file was locked"});
}

bool RegistryFileLock::guards(const std::filesystem::path& file) const {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd_, &held) == 0 && ::stat(lock_path(file).c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

RegistryFileLock::RegistryFileLock(RegistryFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RegistryFileLock::~RegistryFileLock() {
  if (fd_ >= 0) ::close(fd_);  // Closing the descriptor lets the lock go.
}

}  // namespace tickstone::platform
