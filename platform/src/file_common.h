#pragma once

// What the file services of both systems share: the wording of their
// refusals and the reading of a file up to a limit.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "tickstone/platform/file.h"

namespace tickstone::platform {

// No open file: -1 is no descriptor on Linux and INVALID_HANDLE_VALUE on Windows.
inline constexpr std::intptr_t kNoFileHandle = -1;

// What a path names when it is not a regular file.
inline constexpr std::string_view kDirectoryKind = "a directory";
inline constexpr std::string_view kNamedPipeKind = "a named pipe (FIFO)";
inline constexpr std::string_view kCharacterDeviceKind = "a character device";
inline constexpr std::string_view kBlockDeviceKind = "a block device";
inline constexpr std::string_view kSocketKind = "a socket";

// "the path names a directory, not a regular file"; an empty kind (a file
// type the system does not tell) gives "the path does not name a regular file".
[[nodiscard]] FileError not_a_regular_file(std::string_view kind);

// "the file holds 107374182400 bytes, more than the limit of 8388608 bytes"
[[nodiscard]] FileError too_large(std::uint64_t size, std::uint64_t max_bytes);

// A file that grew past the limit while it was read, or whose size the
// system does not tell (as /proc does): "the file holds more than the limit
// of 8388608 bytes".
[[nodiscard]] FileError more_than(std::uint64_t max_bytes);

// The writer's refusals: "the path names a directory", "the path names a
// block device", and a pipe without a reader.
[[nodiscard]] FileError cannot_write_to(std::string_view kind);
[[nodiscard]] FileError pipe_without_reader();

// Reads up to `count` bytes into `buffer`: how many it read, 0 at the end.
using ReadChunk = std::function<std::expected<std::size_t, FileError>(char* buffer, std::size_t count)>;

// Reads to the end of a file whose size the system gave as `size`, but never
// more than one byte past the limit: that size may be stale (the file grows)
// or 0 (/proc).
[[nodiscard]] std::expected<std::string, FileError> read_up_to_limit(std::uint64_t size, std::uint64_t max_bytes,
                                                                     const ReadChunk& read);

}  // namespace tickstone::platform
