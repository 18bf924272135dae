#pragma once

// The file behind the Linux registry, and the rules for touching it.
//
// It lives in $XDG_CONFIG_HOME/tickstone/registry.reg, or
// ~/.config/tickstone/registry.reg when that variable is unset, empty or not
// an absolute path (as the XDG base directory rules say). Only a regular file
// is read, never more than kMaxRegistryFileBytes of it, and it is opened
// without blocking, so a FIFO or a device in its place is an error at once.
// Writers hold an advisory lock (flock on "<file>.lock" beside the file they
// write) for each read-modify-write and replace the whole file by a rename, so
// readers need no lock and never see half a file.
//
// registry.reg may be a symbolic link to a file kept elsewhere (people keep
// their settings together, often under version control). Reading follows it
// as open() does; a write goes through it to the file it names, so the link
// stays and its file is the one updated (see replace_registry_file). The lock
// is taken beside that file too: two stores that link to one file (two
// configuration folders sharing one dotfile) take turns on one lock.

#include <unistd.h>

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

// Times a writer locks the file the store's links lead to and finds that they
// lead to another file by then, before it gives up. People change a link by
// hand, seldom; one found changed ten times in a row is being changed by a
// program in a loop, and a save gives up rather than chase it.
inline constexpr int kMaxRegistryLockAttempts = 10;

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
  // The old file cannot be read: it is kept under the first free name of
  // <file>.corrupt, <file>.corrupt.2, ... beside it (never over an earlier
  // copy), so no hand edit is lost to a typo.
  KeepAsCorrupt,
};

// Symbolic links followed from the store to the file a write replaces: the
// figure at which Linux's own path lookup gives up (MAXSYMLINKS), so a chain
// that open() follows for reading is followed for writing too.
inline constexpr int kMaxRegistryLinks = 40;

// Makes a hard link, as link(2) does; tests stand in a file system without
// hard links with a call that fails.
using HardLinkCall = int (*)(const char* existing, const char* name);

class RegistryFileLock;

// Writes a new file and renames it over the old one, so a crash leaves
// either the old file or the new one. Text larger than kMaxRegistryFileBytes
// is refused; whatever fails, the old file stays where it was.
//
// The file written is the one `path` names after its symbolic links:
// - each link is followed only when it belongs to the process's own user (a
//   link is the user's way to point the settings elsewhere, and nobody
//   else's), at most kMaxRegistryLinks of them; a relative link is read from
//   the folder that holds it, as the system reads it;
// - the end of the chain must be a regular file, or nothing: a link that
//   names no file yet (dangling) makes that file, in its folder, which must
//   exist (only the store's own folder is created);
// - the new file is made beside that file, named
//   ".<its name>.tickstone-tmp-XXXXXX" (the Xs are six random letters and
//   digits), and takes its permission bits (a new file is 0600, for the owner
//   only);
// - corrupt copies are kept beside it, named after it.
// The links themselves are never changed. Temporary files of exactly that
// pattern that a crashed save left behind (regular files of the process's own
// user) are removed first: the lock, which the caller holds, rules out a save
// still at work. The lock must be the one for the file the links lead to now
// (see RegistryFileLock::guards); when they were changed to lead elsewhere
// after it was taken, nothing is written and the save fails.
[[nodiscard]] std::expected<void, SystemError> replace_registry_file(const RegistryFileLock& lock,
                                                                     const std::filesystem::path& path,
                                                                     std::string_view text, OldFile old_file,
                                                                     HardLinkCall hard_link = ::link);

// The writers' lock on the file: held from acquire() until destroyed.
class RegistryFileLock {
public:
  // Locks "<file>.lock" beside the file that a write of `store` replaces
  // (the store after its symbolic links, as replace_registry_file follows
  // them), so every store that leads to one file takes the same lock. A store
  // that leads to no file a save may write (a folder, a FIFO, a loop, another
  // user's link) is locked beside itself; its save fails when it reads or
  // writes the store. Waits up to `wait` while another process holds the
  // lock, then gives up with an error that says so. The links are looked up
  // again once the lock is held, and when they lead elsewhere by then, the
  // lock is let go and taken beside the new file, at most
  // kMaxRegistryLockAttempts times, all within `wait`.
  [[nodiscard]] static std::expected<RegistryFileLock, SystemError> acquire(const std::filesystem::path& store,
                                                                          std::chrono::milliseconds wait);

  // Whether this is the lock for writes of `file`: "<file>.lock" names the
  // lock file held, so a writer of `file` that comes now waits for this one.
  [[nodiscard]] bool guards(const std::filesystem::path& file) const;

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
