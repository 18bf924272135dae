#pragma once

// The window that the renderers draw into, over an SDL2 window: its native
// handles (for the GPU surface), its client size in physical pixels and its
// scale factor.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "tickstone/platform/native_window.h"

struct SDL_Window;
struct SDL_SysWMmsg;

namespace tickstone::platform {
class WindowWatch;
struct PreviewMessage;
}

namespace tickstone::window {

// Keeps SDL's video subsystem initialised while it lives (SDL counts the
// initialisations, so several owners may exist).
class SdlVideo {
public:
  // Sets the hints a screen saver needs before SDL starts.
  [[nodiscard]] static std::expected<SdlVideo, std::string> create();
  SdlVideo(SdlVideo&& other) noexcept;
  SdlVideo& operator=(SdlVideo&& other) noexcept;
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;
  ~SdlVideo();

private:
  SdlVideo() = default;
  bool active_ = false;
};

struct WindowPosition {
  int32_t x = 0;  // physical pixels, relative to the parent window or the screen
  int32_t y = 0;
};

struct WindowOptions {
  std::string title = "Tickstone";
  uint32_t width = 800;  // logical pixels, or physical ones with `physical_size`
  uint32_t height = 600;
  bool physical_size = false;
  bool visible = false;
  bool resizable = true;
  bool borderless = false;
  // Centred on the screen when absent.
  std::optional<WindowPosition> position;
  // A window of another program to draw inside (a screen-saver preview):
  // an HWND on Windows, an X11 window id elsewhere.
  std::optional<uintptr_t> parent;
};

// The window system's handles: on X11 the Display* and the Window, on
// Windows the HINSTANCE and the HWND (as a number).
using NativeHandles = platform::NativeWindow;

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

class RenderWindow {
public:
  [[nodiscard]] static std::expected<std::shared_ptr<RenderWindow>, std::string> create(
      const WindowOptions& options);
  ~RenderWindow();
  RenderWindow(const RenderWindow&) = delete;
  RenderWindow& operator=(const RenderWindow&) = delete;

  [[nodiscard]] std::expected<NativeHandles, std::string> native_handles() const;
  [[nodiscard]] PixelSize client_size() const;
  // Physical pixels per logical pixel.
  [[nodiscard]] double scale_factor() const;

  void show();
  [[nodiscard]] bool visible() const;
  void set_size(uint32_t width, uint32_t height);
  // Borderless, covering the whole display that holds the window. The
  // window's bounds are set to the display's rather than using SDL's
  // desktop full-screen mode, which is clipped to the old size where no
  // window manager runs.
  void set_borderless_fullscreen();
  [[nodiscard]] SDL_Window* sdl_window() const { return window_; }
  [[nodiscard]] uint32_t id() const;

  // For the event loop: what a native message means for a window placed in
  // another program's window. A change of the host's size is followed here
  // (the window layer then reports the window's own resize); the host's
  // window going away gives true, as does any earlier sign of it.
  [[nodiscard]] bool native_message_destroys(const SDL_SysWMmsg& message);
  [[nodiscard]] bool parent_lost() const;
  // For the event loop, once per pass: follows a change of the host's size
  // that no native message reports (Windows tells a child nothing).
  void follow_host();

private:
  RenderWindow(SdlVideo video, SDL_Window* window);
  // Gives true when the message means that the window is gone.
  bool apply(const platform::PreviewMessage& meaning);

  SdlVideo video_;
  SDL_Window* window_;
  std::unique_ptr<platform::WindowWatch> watch_;
};

// Lets SDL process pending window-system events (for tests and tools that run
// without the application's event loop).
void pump_events();

}  // namespace tickstone::window
