#include "tickstone/platform/environment.h"

#include "win32/windows_api.h"

#include "tickstone/platform/utf16.h"

namespace tickstone::platform {
namespace {

bool has_unpaired_surrogate(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return true;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return true;
      ++i;
    }
  }
  return false;
}

// The value as it is kept, in UTF-16, or nothing when it is unset.
std::optional<std::wstring> wide_variable(std::string_view name) {
  const auto wide_name = utf8_to_utf16(name);
  if (!wide_name) return std::nullopt;
  const std::wstring key(wide_name->begin(), wide_name->end());
  // Asked with no room, the call gives the length with the terminator (0
  // when the variable is unset). The value can change in between, so the
  // call is repeated until it fits.
  DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value;
  while (true) {
    value.resize(needed);
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), needed);
    if (length < needed) {
      value.resize(length);
      break;
    }
    needed = length;
  }
  return value;
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const auto value = wide_variable(name);
  if (!value) return std::nullopt;
  const std::u16string_view units(reinterpret_cast<const char16_t*>(value->data()), value->size());
  if (has_unpaired_surrogate(units)) return std::nullopt;
  return utf16_to_utf8_lossy(units);
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
  auto value = wide_variable(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
}

}  // namespace tickstone::platform
