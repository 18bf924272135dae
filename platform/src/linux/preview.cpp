#include "tickstone/platform/preview.h"

#include <atomic>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace tickstone::platform {
namespace {

inline constexpr std::uint32_t kErrorInvalidWindowHandle = 1400;

// Xlib calls one error handler for the whole process, and its default one
// ends the process. A screen-saver host may destroy the window it lent us at
// any moment, so every request that still names it fails with BadWindow or
// BadDrawable; those are counted here and the run ends in order instead.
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

void install_error_handler() {
  static const bool installed = [] {
    XSetErrorHandler(on_x_error);
    return true;
  }();
  (void)installed;
}

SystemError invalid_window_error() { return SystemError{kErrorInvalidWindowHandle, "Invalid window handle."}; }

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

class X11PreviewEmbedding final : public PreviewEmbedding {
public:
  X11PreviewEmbedding(Display* display, Window child, Window parent, std::uint32_t width, std::uint32_t height,
                      unsigned lost_before)
      : display_(display), child_(child), parent_(parent), width_(width), height_(height), lost_before_(lost_before) {}

  PreviewMessage classify(const SDL_SysWMmsg& message) override {
    if (message.subsystem != SDL_SYSWM_X11) return {};
    const XEvent& event = message.msg.x11.event;
    if (event.type == DestroyNotify &&
        (event.xdestroywindow.window == child_ || event.xdestroywindow.window == parent_)) {
      return {PreviewEvent::Destroyed};
    }
    if (event.type == ConfigureNotify && event.xconfigure.window == parent_) {
      const auto width = static_cast<std::uint32_t>(std::max(1, event.xconfigure.width));
      const auto height = static_cast<std::uint32_t>(std::max(1, event.xconfigure.height));
      // A move alone also reports its unchanged size.
      if (width == width_ && height == height_) return {};
      width_ = width;
      height_ = height;
      return {PreviewEvent::ParentResized, width, height};
    }
    return {};
  }

  bool window_lost() const override {
    return g_lost_window_errors.load(std::memory_order_relaxed) != lost_before_;
  }

  bool window_exists() override {
    const unsigned before = g_lost_window_errors.load();
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(display_, child_, &attributes);
    XSync(display_, False);
    return status != 0 && g_lost_window_errors.load() == before;
  }

  void prepare_for_destroy() override {
    if (window_exists()) return;
    // SDL hides a window before destroying it and then waits in XIfEvent
    // for its UnmapNotify. A window destroyed with its host is never
    // unmapped, so the event is supplied here; were SDL not to wait, the
    // event goes to a window it no longer knows and is dropped.
    XEvent event{};
    event.type = UnmapNotify;
    event.xunmap.display = display_;
    event.xunmap.event = child_;
    event.xunmap.window = child_;
    XPutBackEvent(display_, &event);
  }

private:
  Display* display_;
  Window child_;
  Window parent_;
  std::uint32_t width_;
  std::uint32_t height_;
  unsigned lost_before_;
};

}  // namespace

std::expected<ClientRect, SystemError> get_client_rect(WindowHandle window) {
  install_error_handler();
  DisplayConnection connection;
  if (connection.display == nullptr) return std::unexpected(SystemError{kErrorInvalidWindowHandle, "No X display"});
  if (window == 0) return std::unexpected(invalid_window_error());
  const unsigned before = g_lost_window_errors.load() + g_other_errors.load();
  XWindowAttributes attributes{};
  const Status status = XGetWindowAttributes(connection.display, static_cast<Window>(window), &attributes);
  XSync(connection.display, False);
  if (status == 0 || g_lost_window_errors.load() + g_other_errors.load() != before) {
    return std::unexpected(invalid_window_error());
  }
  return ClientRect{0, 0, attributes.width, attributes.height};
}

std::expected<std::unique_ptr<PreviewEmbedding>, SystemError> PreviewEmbedding::create(SDL_Window* child,
                                                                                      WindowHandle parent,
                                                                                      std::uint32_t width,
                                                                                      std::uint32_t height) {
  install_error_handler();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(child, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return std::unexpected(SystemError{kErrorInvalidWindowHandle, "The window does not belong to an X11 display"});
  }
  Display* display = info.info.x11.display;
  const Window own = info.info.x11.window;
  const auto host = static_cast<Window>(parent);
  const unsigned lost_before = g_lost_window_errors.load();
  // The host's size changes and its end arrive as native messages.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  XSelectInput(display, host, StructureNotifyMask);
  XReparentWindow(display, own, host, 0, 0);
  XResizeWindow(display, own, width, height);
  XSync(display, False);
  if (g_lost_window_errors.load() != lost_before) return std::unexpected(invalid_window_error());
  return std::make_unique<X11PreviewEmbedding>(display, own, host, width, height, lost_before);
}

}  // namespace tickstone::platform
