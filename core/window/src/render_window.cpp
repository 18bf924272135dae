#include "tickstone/window/render_window.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <SDL.h>

#include "tickstone/log/log.h"
#include "tickstone/platform/native_window.h"
#include "tickstone/platform/preview.h"
#include "tickstone/window/event_loop.h"

namespace tickstone::window {
namespace {

const log::Target kLog("tickstone_core::window");

// The window system ends the process once this returns (exit code 1). The run
// fails as an event loop that fails while running does: a log record, and
// the loop error on standard error.
void report_lost_display(const char* display_name) {
  const EventLoopError error{"Os", std::string("Lost the connection to the display ") + display_name};
  kLog.error("{}", error.details);
  log::flush();
  std::fprintf(stderr, "Error: %s\n", error.debug_form().c_str());
  std::fflush(stderr);
}

}  // namespace

std::expected<SdlVideo, std::string> SdlVideo::create() {
  // SDL otherwise keeps the display awake, which a screen saver must not do.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Without this SDL recreates the X window when a CPU surface is first
  // asked for, and native handles taken earlier go stale.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Only the window system's own driver, whatever SDL_VIDEODRIVER says: with
  // no display SDL would otherwise fall back to its offscreen driver and run
  // unseen for ever, where no input can end the run.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, platform::video_driver(), SDL_HINT_OVERRIDE);
  platform::make_window_errors_harmless();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
  platform::on_display_lost(report_lost_display);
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

RenderWindow::~RenderWindow() {
  if (watch_) watch_->prepare_for_destroy();
  SDL_DestroyWindow(window_);
  if (watch_) watch_->finish_destroy();
  watch_.reset();
}

std::expected<std::shared_ptr<RenderWindow>, std::string> RenderWindow::create(const WindowOptions& options) {
  auto video = SdlVideo::create();
  if (!video) return std::unexpected("Failed to start the video subsystem: " + video.error());
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  // A child window is shown by its owner's rules, after it has been placed.
  flags |= options.visible && !options.parent ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
  if (options.resizable && !options.parent) flags |= SDL_WINDOW_RESIZABLE;
  if (options.borderless || options.parent) flags |= SDL_WINDOW_BORDERLESS;
  const int x = options.position ? options.position->x : SDL_WINDOWPOS_CENTERED;
  const int y = options.position ? options.position->y : SDL_WINDOWPOS_CENTERED;
  const int side_limit = 1 << 24;
  const int width = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(options.width, 1), side_limit));
  const int height = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(options.height, 1), side_limit));
  SDL_Window* window = SDL_CreateWindow(options.title.c_str(), x, y, width, height, flags);
  if (window == nullptr) return std::unexpected("Failed to create the window: " + std::string(SDL_GetError()));
  std::shared_ptr<RenderWindow> result(new RenderWindow(std::move(*video), window));
  if (options.physical_size && !options.parent) {
    // SDL sizes windows in logical pixels; scale down where they differ.
    const double scale = result->scale_factor();
    if (scale > 0 && scale != 1.0) {
      SDL_SetWindowSize(window, std::max(1, static_cast<int>(width / scale)), std::max(1, static_cast<int>(height / scale)));
    }
  }
  const std::optional<platform::WindowHandle> parent =
      options.parent ? std::optional<platform::WindowHandle>(static_cast<platform::WindowHandle>(*options.parent))
                     : std::nullopt;
  auto watch = platform::WindowWatch::create(window, parent, static_cast<uint32_t>(width),
                                             static_cast<uint32_t>(height));
  if (watch) {
    result->watch_ = std::move(*watch);
  } else if (parent) {
    return std::unexpected("Failed to place the window in its parent: " + platform::describe(watch.error()));
  }
  // Without a parent the watch only adds safety; a window system it does not
  // know still gets the window.
  if (options.parent && options.visible) result->show();
  return result;
}

std::expected<NativeHandles, std::string> RenderWindow::native_handles() const {
  return platform::native_window(window_);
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

void RenderWindow::show() {
  // SDL waits for the X server to map the window, which never happens once
  // the host's window is gone.
  if (watch_ && (watch_->window_lost() || !watch_->window_exists())) return;
  SDL_ShowWindow(window_);
}

bool RenderWindow::visible() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0; }

uint32_t RenderWindow::id() const { return SDL_GetWindowID(window_); }

void RenderWindow::set_borderless_fullscreen() {
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  SDL_Rect bounds{};
  if (SDL_GetDisplayBounds(display, &bounds) != 0) return;
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowResizable(window_, SDL_FALSE);
  SDL_SetWindowPosition(window_, bounds.x, bounds.y);
  SDL_SetWindowSize(window_, bounds.w, bounds.h);
}

bool RenderWindow::native_message_destroys(const SDL_SysWMmsg& message) {
  return watch_ && apply(watch_->classify(message));
}

void RenderWindow::follow_host() {
  if (watch_) apply(watch_->check_host());
}

bool RenderWindow::apply(const platform::PreviewMessage& meaning) {
  switch (meaning.event) {
    case platform::PreviewEvent::Other: return false;
    case platform::PreviewEvent::Destroyed: return true;
    case platform::PreviewEvent::ParentResized:
      SDL_SetWindowSize(window_, static_cast<int>(meaning.width), static_cast<int>(meaning.height));
      return false;
  }
  return false;
}

bool RenderWindow::parent_lost() const { return watch_ && watch_->window_lost(); }

void RenderWindow::set_size(uint32_t width, uint32_t height) {
  SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
}

void pump_events() { SDL_PumpEvents(); }

}  // namespace tickstone::window
