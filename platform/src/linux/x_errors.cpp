#include "linux/x_errors.h"

#include <atomic>

#include <X11/Xlib.h>

namespace tickstone::platform {
namespace {

std::atomic<unsigned> g_lost_window_errors{0};
std::atomic<unsigned> g_other_errors{0};

int on_x_error(Display* /*display*/, XErrorEvent* event) {
  if (event->error_code == BadWindow || event->error_code == BadDrawable) {
    g_lost_window_errors.fetch_add(1, std::memory_order_relaxed);
  } else {
    g_other_errors.fetch_add(1, std::memory_order_relaxed);
  }
  return 0;
}

}  // namespace

// SDL swaps handlers of its own in and out around some requests and may put
// back the one it found before ours, so ours is set again at every call.
void install_x_error_handler() { XSetErrorHandler(on_x_error); }

unsigned lost_window_errors() { return g_lost_window_errors.load(std::memory_order_relaxed); }
unsigned other_x_errors() { return g_other_errors.load(std::memory_order_relaxed); }

SystemError invalid_window_handle() { return SystemError{kErrorInvalidWindowHandle, "Invalid window handle."}; }

}  // namespace tickstone::platform
