#include "tickstone/platform/native_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace tickstone::platform {

std::expected<NativeWindow, std::string> native_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return std::unexpected(std::string(SDL_GetError()));
  if (info.subsystem != SDL_SYSWM_X11) {
    return std::unexpected(std::string("The window does not belong to an X11 display"));
  }
  return NativeWindow{WindowSystem::X11, info.info.x11.display, static_cast<uint64_t>(info.info.x11.window)};
}

}  // namespace tickstone::platform
