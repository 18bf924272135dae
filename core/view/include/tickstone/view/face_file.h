#pragma once

// Reading the face file that the command line names. Faces are files from
// strangers: only a regular file is read, and only up to a size that real
// faces never reach.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "tickstone/xml/document.h"

namespace tickstone::view {

// Real faces hold 18 to 25 kB; pictures embedded as data: URLs make a few
// MB (about 3 MB of PNG fit here in base64). A face of this size holds up the
// event-loop thread for up to 0.55 s while it starts and for 0.06 s at each
// change of its look (face_limits_bench in core/clock, on a loaded machine);
// the time grows with the size.
inline constexpr std::uint64_t kMaxFaceFileBytes = xml::kMaxDocumentBytes;

// The whole file as UTF-8 text, or why not: the system's reason ("No such
// file or directory"), what the path names if not a regular file ("the path
// names a directory, not a regular file"), a size over kMaxFaceFileBytes
// ("the file holds 107374182400 bytes, more than the limit of 4194304
// bytes"), or "stream did not contain valid UTF-8".
[[nodiscard]] std::expected<std::string, std::string> read_face_file(std::string_view path);

}  // namespace tickstone::view
