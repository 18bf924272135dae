#pragma once

// The size of a window of another program (the screen-saver preview's host):
// GetClientRect on Windows, the X11 window's size elsewhere.

#include <cstdint>
#include <expected>

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

// An unsigned pointer-sized window handle, as the command line gives it.
using WindowHandle = std::uintptr_t;

// The client rectangle of a window (GetClientRect): left and top are 0.
struct ClientRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const ClientRect&, const ClientRect&) = default;
};

// Fails when the handle names no window.
[[nodiscard]] std::expected<ClientRect, SystemError> get_client_rect(WindowHandle window);

}  // namespace tickstone::platform
