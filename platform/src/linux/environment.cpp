/*
 * Reads environment variables as text, where invalid UTF-8 counts as unset, or as a path with its
 * bytes unchecked.
 */
#include "tickstone/platform/environment.h"

#include <cstdlib>

#include "tickstone/platform/utf16.h"

namespace tickstone::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  // The copy adds the terminating null that a string_view may lack.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace tickstone::platform
