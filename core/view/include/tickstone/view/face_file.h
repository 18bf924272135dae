#pragma once

// Reading the face file that the command line names. Faces are files from
// strangers: only a regular file is read, and only up to a size that real
// faces never reach.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tickstone::view {

// Real faces hold 18 to 25 kB; pictures embedded as data: URLs make a few
// MB (a 6 MB PNG is 8 MB in base64). Reading and parsing a face of this size
// holds up the event-loop thread for about 0.2 s (see clock_bench).
inline constexpr std::uint64_t kMaxFaceFileBytes = 8 * 1024 * 1024;

// The whole file as UTF-8 text, or why not: the system's reason ("No such
// file or directory"), what the path names if not a regular file ("the path
// names a directory, not a regular file"), a size over kMaxFaceFileBytes
// ("the file holds 107374182400 bytes, more than the limit of 8388608
// bytes"), or "stream did not contain valid UTF-8".
[[nodiscard]] std::expected<std::string, std::string> read_face_file(std::string_view path);

}  // namespace tickstone::view
