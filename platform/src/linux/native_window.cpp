#include "tickstone/platform/native_window.h"

#include <atomic>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace tickstone::platform {
namespace {

std::atomic<void (*)(const char*)> g_display_lost_report{nullptr};

// Xlib calls this once the connection is broken, on whichever thread met it;
// when it returns, Xlib ends the process (its exit handler calls exit(1)).
int on_io_error(Display* display) {
  if (const auto report = g_display_lost_report.load()) report(DisplayString(display));
  return 0;
}

}  // namespace

std::expected<NativeWindow, std::string> native_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return std::unexpected(std::string(SDL_GetError()));
  if (info.subsystem != SDL_SYSWM_X11) {
    return std::unexpected(std::string("The window does not belong to an X11 display"));
  }
  return NativeWindow{WindowSystem::X11, info.info.x11.display, static_cast<uint64_t>(info.info.x11.window)};
}

const char* video_driver() { return "x11"; }

void on_display_lost(void (*report)(const char* display_name)) {
  g_display_lost_report.store(report);
  XSetIOErrorHandler(on_io_error);
}

}  // namespace tickstone::platform
