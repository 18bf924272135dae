#pragma once

// The window that the renderers draw into, over an SDL2 window: its native
// handles (for the GPU surface), its client size in physical pixels and its
// scale factor.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

struct SDL_Window;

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

struct WindowOptions {
  std::string title = "Tickstone";
  uint32_t width = 800;  // logical pixels
  uint32_t height = 600;
  bool visible = false;
  bool resizable = true;
  bool borderless = false;
};

// X11 handles: the Display* and the Window.
struct NativeHandles {
  void* display = nullptr;
  uint64_t window = 0;
};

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
  void set_size(uint32_t width, uint32_t height);
  [[nodiscard]] SDL_Window* sdl_window() const { return window_; }

private:
  RenderWindow(SdlVideo video, SDL_Window* window);

  SdlVideo video_;
  SDL_Window* window_;
};

// Lets SDL process pending window-system events (for tests and tools that run
// without the application's event loop).
void pump_events();

}  // namespace tickstone::window
