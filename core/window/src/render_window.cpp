#include "tickstone/window/render_window.h"

#include <utility>

#include <SDL.h>
#include <SDL_syswm.h>

namespace tickstone::window {

std::expected<SdlVideo, std::string> SdlVideo::create() {
  // SDL otherwise keeps the display awake, which a screen saver must not do.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Without this SDL recreates the X window when a CPU surface is first
  // asked for, and native handles taken earlier go stale.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
  SdlVideo video;
  video.active_ = true;
  return video;
}

SdlVideo::SdlVideo(SdlVideo&& other) noexcept : active_(std::exchange(other.active_, false)) {}

SdlVideo& SdlVideo::operator=(SdlVideo&& other) noexcept {
  if (this != &other) {
    if (active_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

SdlVideo::~SdlVideo() {
  if (active_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

RenderWindow::RenderWindow(SdlVideo video, SDL_Window* window) : video_(std::move(video)), window_(window) {}

RenderWindow::~RenderWindow() { SDL_DestroyWindow(window_); }

std::expected<std::shared_ptr<RenderWindow>, std::string> RenderWindow::create(const WindowOptions& options) {
  auto video = SdlVideo::create();
  if (!video) return std::unexpected("Failed to start the video subsystem: " + video.error());
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
  SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        static_cast<int>(options.width), static_cast<int>(options.height), flags);
  if (window == nullptr) return std::unexpected("Failed to create the window: " + std::string(SDL_GetError()));
  return std::shared_ptr<RenderWindow>(new RenderWindow(std::move(*video), window));
}

std::expected<NativeHandles, std::string> RenderWindow::native_handles() const {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE) return std::unexpected(std::string(SDL_GetError()));
  if (info.subsystem != SDL_SYSWM_X11) {
    return std::unexpected(std::string("The window does not belong to an X11 display"));
  }
  return NativeHandles{info.info.x11.display, static_cast<uint64_t>(info.info.x11.window)};
}

PixelSize RenderWindow::client_size() const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  return PixelSize{static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0))};
}

double RenderWindow::scale_factor() const {
  int logical = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &logical, &height);
  const PixelSize physical = client_size();
  if (logical <= 0) return 1.0;
  return static_cast<double>(physical.width) / logical;
}

void RenderWindow::show() { SDL_ShowWindow(window_); }

void RenderWindow::set_size(uint32_t width, uint32_t height) {
  SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
}

void pump_events() { SDL_PumpEvents(); }

}  // namespace tickstone::window
