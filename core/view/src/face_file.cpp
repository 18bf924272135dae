/*
 * Reads a face in three stages, each of which ends the call with its own error text: converting
 * the path, reading the file within the size limit, and checking its bytes as UTF-8.
 */
#include "tickstone/view/face_file.h"

#include "tickstone/platform/file.h"
#include "tickstone/platform/utf16.h"

namespace tickstone::view {

std::expected<std::string, std::string> read_face_file(std::string_view path) {
  auto native = platform::path_from_utf8(path);
  if (!native) return std::unexpected(std::move(native).error());
  auto text = platform::read_regular_file(*native, kMaxFaceFileBytes);
  if (!text) return std::unexpected(std::move(text).error().message);
  if (!platform::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

}  // namespace tickstone::view
