#pragma once

// Where the file-backed registry lives: $XDG_CONFIG_HOME/tickstone/registry.reg,
// or ~/.config/tickstone/registry.reg when that variable is unset, empty or
// not an absolute path (as the XDG base directory rules say).

#include <expected>
#include <filesystem>

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

[[nodiscard]] std::expected<std::filesystem::path, SystemError> registry_file_path();

// Files of larger size are not read; they count as corrupt.
inline constexpr std::uintmax_t kMaxRegistryFileBytes = 256u << 20;

}  // namespace tickstone::platform
