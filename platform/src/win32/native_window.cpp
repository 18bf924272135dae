/*
 * Gets the Win32 window and instance handles behind an SDL window, and fails with a text when SDL
 * cannot supply them or the window belongs to another window system.
 */
#include "tickstone/platform/native_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace tickstone::platform {

std::expected<NativeWindow, std::string> native_window(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads this version to learn which layout of info the program was built with, so it must be
  // filled in before the query.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return std::unexpected(std::string(SDL_GetError()));
  if (info.subsystem != SDL_SYSWM_WINDOWS) return std::unexpected(std::string("The window is not a Windows window"));
  return NativeWindow{WindowSystem::Windows, info.info.win.hinstance,
                      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info.info.win.window))};
}

const char* video_driver() { return "windows"; }

void on_display_lost(void (*)(const char*)) {}

}  // namespace tickstone::platform
