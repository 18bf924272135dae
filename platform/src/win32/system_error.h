#pragma once

#include "win32/windows_api.h"

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

// The code with the system's own description (FormatMessageW), in the user's language.
[[nodiscard]] SystemError system_error(DWORD code);

}  // namespace tickstone::platform
