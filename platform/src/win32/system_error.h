#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

// The code with the system's own description (FormatMessageW), in the user's language.
[[nodiscard]] SystemError system_error(DWORD code);

}  // namespace tickstone::platform
