#pragma once

// The file behind the Linux registry, and the rules for touching it.
//
// It lives in $XDG_CONFIG_HOME/tickstone/registry.reg, or
// ~/.config/tickstone/registry.reg when that variable is unset, empty or not
// an absolute path (as the XDG base directory rules say). Only a regular file
// is read, never more than kMaxRegistryFileBytes of it, and it is opened
// without blocking, so a FIFO or a device in its place is an error at once.
// Writers hold an advisory lock (flock on registry.reg.lock beside it) for
// each read-modify-write and replace the whole file by a rename, so readers
// need no lock and never see half a file.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

// A store holds a few hundred bytes per face; 1 MiB is thousands of faces,
// and reads, parses and writes in milliseconds. A larger file is refused,
// never cut or replaced.
inline constexpr std::uintmax_t kMaxRegistryFileBytes = 1u << 20;

// A writer holds the lock for one read-modify-write of at most
// kMaxRegistryFileBytes, milliseconds even with a slow disk's flush; a
// process that holds it for longer is stuck, and a save gives up rather than
// leave the settings dialog hanging with it.
inline constexpr std::chrono::milliseconds kRegistryLockWait{5000};

// Corrupt files kept beside the store: registry.reg.corrupt, then
// registry.reg.corrupt.2 and on. Each is at most kMaxRegistryFileBytes, so
// this bounds the disk they take; past it a save is refused, not lost.
inline constexpr int kMaxCorruptCopies = 100;

[[nodiscard]] std::expected<std::filesystem::path, SystemError> registry_file_path();

// The whole file, or nothing when there is none. A folder, FIFO, device or
// socket in its place, or a file larger than kMaxRegistryFileBytes, is an
// error that says so.
[[nodiscard]] std::expected<std::optional<std::string>, SystemError> read_registry_file(
    const std::filesystem::path& path);

enum class OldFile {
  Replace,
  // The old file cannot be read: it moves to the first free name of
  // registry.reg.corrupt, registry.reg.corrupt.2, ... (never over an earlier
  // copy), so no hand edit is lost to a typo.
  KeepAsCorrupt,
};

// Writes a new file beside the old one, flushes it and renames it over the
// old one, so a crash leaves either the old file or the new one. Text larger
// than kMaxRegistryFileBytes is refused; whatever fails, the old file stays
// where it was.
[[nodiscard]] std::expected<void, SystemError> replace_registry_file(const std::filesystem::path& path,
                                                                     std::string_view text, OldFile old_file);

// The writers' lock on the file: held from acquire() until destroyed.
class RegistryFileLock {
public:
  // Waits up to `wait` while another process holds the lock, then gives up
  // with an error that says so.
  [[nodiscard]] static std::expected<RegistryFileLock, SystemError> acquire(const std::filesystem::path& file,
                                                                          std::chrono::milliseconds wait);

  RegistryFileLock(RegistryFileLock&& other) noexcept;
  RegistryFileLock& operator=(RegistryFileLock&&) = delete;
  RegistryFileLock(const RegistryFileLock&) = delete;
  RegistryFileLock& operator=(const RegistryFileLock&) = delete;
  ~RegistryFileLock();

private:
  explicit RegistryFileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tickstone::platform
