#include "win32/child_window.h"

#include <algorithm>
#include <climits>

#include "win32/system_error.h"

namespace tickstone::platform {

std::expected<void, SystemError> adopt_into_host(HWND own, HWND host, std::uint32_t width, std::uint32_t height) {
  if (IsWindow(own) == FALSE || IsWindow(host) == FALSE) return std::unexpected(system_error(ERROR_INVALID_WINDOW_HANDLE));
  // The style goes first: SetParent on a window that is not yet WS_CHILD
  // leaves it a top-level window drawn over the host.
  // Whether it shows stays the window layer's choice.
  const LONG_PTR visible = GetWindowLongPtrW(own, GWL_STYLE) & WS_VISIBLE;
  SetWindowLongPtrW(own, GWL_STYLE, visible | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  SetLastError(ERROR_SUCCESS);
  if (SetParent(own, host) == nullptr && GetLastError() != ERROR_SUCCESS) {
    return std::unexpected(system_error(GetLastError()));
  }
  const auto side = [](std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)); };
  if (SetWindowPos(own, nullptr, 0, 0, side(width), side(height), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED) ==
      0) {
    return std::unexpected(system_error(GetLastError()));
  }
  return {};
}

std::optional<ClientSize> HostSize::changed() {
  RECT rect{};
  if (GetClientRect(host_, &rect) == 0) return std::nullopt;
  const ClientSize now{static_cast<std::uint32_t>(std::max<LONG>(1, rect.right - rect.left)),
                       static_cast<std::uint32_t>(std::max<LONG>(1, rect.bottom - rect.top))};
  if (now == seen_) return std::nullopt;
  seen_ = now;
  return now;
}

}  // namespace tickstone::platform
