// The registry as one .reg file per user.
//
// Every change is a read-modify-write of the whole file under an advisory
// lock (flock on a lock file beside it), written to a temporary file in the
// same folder, flushed and renamed over the old one, so readers and other
// processes only ever see a whole file. A file that cannot be parsed reads
// as holding no keys; before it is replaced by a write it is kept beside the
// new one as registry.reg.corrupt.

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "linux/reg_file.h"
#include "linux/registry_file.h"
#include "tickstone/platform/registry.h"
#include "tickstone/try.h"

namespace tickstone::platform {

struct RegistryKey::State {
  std::string path;  // With the root, "HKEY_CURRENT_USER\...".
  bool writable = false;
  // Keys opened for reading see the file as it was when they were opened.
  std::optional<reg_file::Key> snapshot;
};

namespace {

constexpr std::string_view kRoot = "HKEY_CURRENT_USER\\";

SystemError registry_error(std::uint32_t code) {
  switch (code) {
    case kErrorFileNotFound: return {code, "The system cannot find the file specified."};
    case kErrorAccessDenied: return {code, "Access is denied."};
    case kErrorInvalidParameter: return {code, "The parameter is incorrect."};
    case kErrorMoreData: return {code, "More data is available."};
    case kErrorKeyDeleted:
      return {code, "Illegal operation attempted on a registry key that has been marked for deletion."};
    default: return {code, "The registry operation failed."};
  }
}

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

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

// Held for each read-modify-write, so two writers never lose each other's changes.
class WriteLock {
public:
  static std::expected<WriteLock, SystemError> acquire(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const std::filesystem::path lock_path = file.string() + ".lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(file_error(errno, "Cannot open", lock_path));
    int result;
    do {
      result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(file_error(error, "Cannot lock", lock_path));
    }
    return WriteLock(fd);
  }
  WriteLock(WriteLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WriteLock& operator=(WriteLock&&) = delete;
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);  // Closing the descriptor releases the lock.
  }

private:
  explicit WriteLock(int fd) : fd_(fd) {}
  int fd_;
};

enum class FileState { Missing, Loaded, Corrupt };

struct LoadedFile {
  FileState state = FileState::Missing;
  reg_file::Document document;
};

std::expected<LoadedFile, SystemError> load_file(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return LoadedFile{};
    return std::unexpected(file_error(errno, "Cannot open", path));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(file_error(errno, "Cannot read", path));
  if (!S_ISREG(info.st_mode)) return std::unexpected(file_error(EISDIR, "Cannot read", path));
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxRegistryFileBytes) return LoadedFile{FileState::Corrupt, {}};

  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::unexpected(file_error(errno, "Cannot read", path));
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
    if (bytes.size() > kMaxRegistryFileBytes) return LoadedFile{FileState::Corrupt, {}};
  }
  auto document = reg_file::parse(bytes);
  if (!document) return LoadedFile{FileState::Corrupt, {}};
  return LoadedFile{FileState::Loaded, std::move(*document)};
}

std::expected<void, SystemError> write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  while (!text.empty()) {
    const ssize_t count = ::write(fd, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::unexpected(file_error(errno, "Cannot write", path));
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

// Temporary file in the same folder, flushed to the disk, then renamed over
// the file, so a crash leaves either the old file or the new one.
std::expected<void, SystemError> replace_file(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return std::unexpected(file_error(created.value(), "Cannot create", folder));

  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(file_error(errno, "Cannot create", temporary));

  auto written = write_all(fd.get(), text, temporary);
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(file_error(errno, "Cannot write", temporary));
  if (written && ::close(fd.release()) != 0) written = std::unexpected(file_error(errno, "Cannot write", temporary));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = std::unexpected(file_error(errno, "Cannot replace", path));
  }
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  // The rename itself reaches the disk with the folder's entry.
  FileDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() >= 0) ::fsync(folder_fd.get());
  return {};
}

// A corrupt file is kept aside before a write replaces it, so no hand-edited
// content is lost to a typo.
std::expected<void, SystemError> keep_corrupt_file(const std::filesystem::path& path) {
  const std::filesystem::path aside = path.string() + ".corrupt";
  if (::rename(path.c_str(), aside.c_str()) != 0) return std::unexpected(file_error(errno, "Cannot rename", path));
  return {};
}

// Runs `change` on the current document and writes the result, all under the
// write lock. `change` gives false when there is nothing to write.
template <typename Change>
std::expected<void, SystemError> modify(bool create_when_unreadable, Change&& change) {
  TS_TRY(const std::filesystem::path path, registry_file_path());
  TS_TRY(const WriteLock lock, WriteLock::acquire(path));
  TS_TRY(LoadedFile file, load_file(path));
  if (file.state != FileState::Loaded && !create_when_unreadable) {
    return std::unexpected(registry_error(kErrorFileNotFound));
  }
  TS_TRY(const bool changed, change(file.document));
  if (!changed) return {};
  if (file.state == FileState::Corrupt) TS_TRY_VOID(keep_corrupt_file(path));
  return replace_file(path, reg_file::format(file.document));
}

std::string full_path(std::string_view path) { return std::string(kRoot) + std::string(path); }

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

RegistryKey::RegistryKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
RegistryKey::RegistryKey(RegistryKey&& other) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept = default;
RegistryKey::~RegistryKey() = default;

std::expected<RegistryKey, SystemError> RegistryKey::open_for_reading(std::string_view path) {
  if (!reg_file::is_valid_key_path(path)) return std::unexpected(registry_error(kErrorFileNotFound));
  TS_TRY(const std::filesystem::path file_path, registry_file_path());
  TS_TRY(LoadedFile file, load_file(file_path));
  const std::string full = full_path(path);
  if (file.state != FileState::Loaded || !file.document.has_key(full)) {
    return std::unexpected(registry_error(kErrorFileNotFound));
  }
  reg_file::Key snapshot{full, {}};
  if (reg_file::Key* key = file.document.find_key(full)) snapshot = std::move(*key);
  return RegistryKey(std::make_unique<State>(State{full, false, std::move(snapshot)}));
}

std::expected<RegistryKey, SystemError> RegistryKey::create(std::string_view path) {
  if (!reg_file::is_valid_key_path(path)) return std::unexpected(registry_error(kErrorInvalidParameter));
  const std::string full = full_path(path);
  TS_TRY_VOID(modify(true, [&](reg_file::Document& document) -> std::expected<bool, SystemError> {
    if (document.find_key(full)) return false;
    document.ensure_key(full);
    return true;
  }));
  return RegistryKey(std::make_unique<State>(State{full, true, std::nullopt}));
}

std::expected<RegistryValue, SystemError> RegistryKey::query_value(std::string_view name,
                                                                   std::size_t max_bytes) const {
  std::optional<reg_file::Key> live;
  const reg_file::Key* key = state_->snapshot ? &*state_->snapshot : nullptr;
  if (!key) {
    TS_TRY(const std::filesystem::path file_path, registry_file_path());
    TS_TRY(LoadedFile file, load_file(file_path));
    if (file.state == FileState::Loaded) {
      if (reg_file::Key* found = file.document.find_key(state_->path)) live = std::move(*found);
    }
    if (!live) return std::unexpected(registry_error(kErrorKeyDeleted));
    key = &*live;
  }
  const reg_file::NamedValue* value = reg_file::find_value(*key, name);
  if (!value) return std::unexpected(registry_error(kErrorFileNotFound));
  if (value->value.data.size() > max_bytes) return std::unexpected(registry_error(kErrorMoreData));
  return value->value;
}

std::expected<void, SystemError> RegistryKey::set_value(std::string_view name, RegistryType type,
                                                        std::span<const std::byte> data) {
  if (!state_->writable) return std::unexpected(registry_error(kErrorAccessDenied));
  if (!reg_file::is_valid_value_name(name)) return std::unexpected(registry_error(kErrorInvalidParameter));
  return modify(true, [&](reg_file::Document& document) -> std::expected<bool, SystemError> {
    reg_file::Key& key = document.ensure_key(state_->path);
    RegistryValue value{type, std::vector<std::byte>(data.begin(), data.end())};
    if (reg_file::NamedValue* existing = reg_file::find_value(key, name)) {
      existing->value = std::move(value);
    } else {
      key.values.push_back(reg_file::NamedValue{std::string(name), std::move(value)});
    }
    return true;
  });
}

std::expected<void, SystemError> RegistryKey::delete_value(std::string_view name) {
  if (!state_->writable) return std::unexpected(registry_error(kErrorAccessDenied));
  return modify(false, [&](reg_file::Document& document) -> std::expected<bool, SystemError> {
    reg_file::Key* key = document.find_key(state_->path);
    const reg_file::NamedValue* value = key ? reg_file::find_value(*key, name) : nullptr;
    if (!value) return std::unexpected(registry_error(kErrorFileNotFound));
    key->values.erase(key->values.begin() + (value - key->values.data()));
    return true;
  });
}

}  // namespace tickstone::platform
