#pragma once

// Puts a window of ours inside a window of another program (the screen-saver
// settings page's preview area): a child without frame or title bar, at the
// host's top left corner, width by height pixels.

#include <cstdint>
#include <expected>

#include "win32/windows_api.h"

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

[[nodiscard]] std::expected<void, SystemError> adopt_into_host(HWND own, HWND host, std::uint32_t width,
                                                               std::uint32_t height);

}  // namespace tickstone::platform
