/*
 * Asks Windows for a window's client area and turns a failed call into a SystemError carrying the
 * last error code.
 */
#include "tickstone/platform/client_rect.h"

#include "win32/system_error.h"

namespace tickstone::platform {

std::expected<ClientRect, SystemError> get_client_rect(WindowHandle window) {
  RECT rect{};
  if (GetClientRect(reinterpret_cast<HWND>(window), &rect) == 0) return std::unexpected(system_error(GetLastError()));
  return ClientRect{rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace tickstone::platform
