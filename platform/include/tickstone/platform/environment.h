#pragma once

// The process's environment variables as UTF-8 texts.

#include <optional>
#include <string>
#include <string_view>

namespace tickstone::platform {

// The variable's value, or nothing when it is unset or its value is not
// valid Unicode. Windows keeps the environment in UTF-16 and its narrow copy
// in the ANSI code page, so a path there is read from the wide one.
[[nodiscard]] std::optional<std::string> environment_variable(std::string_view name);

}  // namespace tickstone::platform
