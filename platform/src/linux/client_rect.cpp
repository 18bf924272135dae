/*
 * Asks the X server for a window's size over a connection opened for this one call and closed on
 * every return path.
 */
#include "tickstone/platform/client_rect.h"

#include <X11/Xlib.h>

#include "linux/x_errors.h"

namespace tickstone::platform {
namespace {

// A display connection of our own for one query.
struct DisplayConnection {
  Display* display = XOpenDisplay(nullptr);
  DisplayConnection() = default;
  DisplayConnection(const DisplayConnection&) = delete;
  DisplayConnection& operator=(const DisplayConnection&) = delete;
  ~DisplayConnection() {
    if (display != nullptr) XCloseDisplay(display);
  }
};

}  // namespace

std::expected<ClientRect, SystemError> get_client_rect(WindowHandle window) {
  install_x_error_handler();
  DisplayConnection connection;
  if (connection.display == nullptr) return std::unexpected(SystemError{kErrorInvalidWindowHandle, "No X display"});
  if (window == 0) return std::unexpected(invalid_window_handle());
  // The error counts are compared before and after the query, so errors counted earlier do not
  // make this window look invalid.
  const unsigned before = lost_window_errors() + other_x_errors();
  XWindowAttributes attributes{};
  const Status status = XGetWindowAttributes(connection.display, static_cast<Window>(window), &attributes);
  XSync(connection.display, False);
  if (status == 0 || lost_window_errors() + other_x_errors() != before) {
    return std::unexpected(invalid_window_handle());
  }
  // The origin is always 0,0: the rectangle is in the window's own coordinates, and Xlib's width
  // and height leave out the border.
  return ClientRect{0, 0, attributes.width, attributes.height};
}

}  // namespace tickstone::platform
