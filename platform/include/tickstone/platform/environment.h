#pragma once

// The process's environment variables as UTF-8 texts, or as paths.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tickstone::platform {

// The variable's value, or nothing when it is unset or its value is not
// valid Unicode. Windows keeps the environment in UTF-16 and its narrow copy
// in the ANSI code page, so a path there is read from the wide one.
[[nodiscard]] std::optional<std::string> environment_variable(std::string_view name);

// The variable's value as the path of a file, or nothing when it is unset.
// On Linux its bytes are the name, UTF-8 or not (a file may be named
// "\xff\xfe.log"); on Windows its UTF-16 units are.
[[nodiscard]] std::optional<std::filesystem::path> environment_path(std::string_view name);

}  // namespace tickstone::platform
