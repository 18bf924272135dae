#pragma once

// The window system's own handles of a window of the window layer, for the
// GPU layer to draw into it.

#include <cstdint>
#include <expected>
#include <string>

struct SDL_Window;

namespace tickstone::platform {

enum class WindowSystem { X11, Windows };

struct NativeWindow {
  WindowSystem system = WindowSystem::X11;
  // X11: the Display*; Windows: the HINSTANCE.
  void* display = nullptr;
  // X11: the Window; Windows: the HWND as a number.
  uint64_t window = 0;
};

// Fails with the window layer's message, or when the window belongs to
// another window system than the one this program is built for.
[[nodiscard]] std::expected<NativeWindow, std::string> native_window(SDL_Window* window);

// The window layer's video driver for this window system: "x11" or
// "windows". The layer uses no other: its fallbacks (offscreen, dummy) run
// the program where nobody sees it and no input can end it.
[[nodiscard]] const char* video_driver();

// Has `report` called with the display's name when the connection to the
// display breaks (the X server ended or went away). The window system ends
// the process with exit code 1 as soon as `report` returns. Windows has no
// such connection, and `report` is never called there.
void on_display_lost(void (*report)(const char* display_name));

}  // namespace tickstone::platform
