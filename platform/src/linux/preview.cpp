#include "tickstone/platform/preview.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "linux/x_errors.h"
#include "tickstone/platform/native_window.h"

namespace tickstone::platform {
namespace {

class X11WindowWatch final : public WindowWatch {
public:
  X11WindowWatch(Display* display, Window child, Window parent, std::uint32_t width, std::uint32_t height,
                      unsigned lost_before)
      : display_(display), child_(child), parent_(parent), width_(width), height_(height), lost_before_(lost_before) {}

  PreviewMessage classify(const SDL_SysWMmsg& message) override {
    install_x_error_handler();
    if (message.subsystem != SDL_SYSWM_X11) return {};
    const XEvent& event = message.msg.x11.event;
    if (event.type == DestroyNotify &&
        (event.xdestroywindow.window == child_ || (parent_ != 0 && event.xdestroywindow.window == parent_))) {
      return {PreviewEvent::Destroyed};
    }
    if (parent_ != 0 && event.type == ConfigureNotify && event.xconfigure.window == parent_) {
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

  // The host's size changes arrive as its ConfigureNotify messages.
  PreviewMessage check_host() override { return {}; }

  bool window_lost() const override {
    install_x_error_handler();
    return lost_window_errors() != lost_before_;
  }

  bool window_exists() override {
    install_x_error_handler();
    const unsigned before = lost_window_errors();
    XWindowAttributes attributes{};
    const Status status = XGetWindowAttributes(display_, child_, &attributes);
    XSync(display_, False);
    return status != 0 && lost_window_errors() == before;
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

  void finish_destroy() override {
    install_x_error_handler();
    XSync(display_, False);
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

void make_window_errors_harmless() { install_x_error_handler(); }

std::expected<std::unique_ptr<WindowWatch>, SystemError> WindowWatch::create(SDL_Window* window,
                                                                            std::optional<WindowHandle> parent,
                                                                            std::uint32_t width, std::uint32_t height) {
  install_x_error_handler();
  const auto native = native_window(window);
  if (!native) {
    return std::unexpected(SystemError{kErrorInvalidWindowHandle, "The window does not belong to an X11 display"});
  }
  Display* display = static_cast<Display*>(native->display);
  const auto own = static_cast<Window>(native->window);
  const Window host = parent ? static_cast<Window>(*parent) : 0;
  const unsigned lost_before = lost_window_errors();
  // Our window's end, and the host's size changes and end, arrive as native messages.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  if (host != 0) {
    XSelectInput(display, host, StructureNotifyMask);
    XReparentWindow(display, own, host, 0, 0);
    XResizeWindow(display, own, width, height);
    XSync(display, False);
    if (lost_window_errors() != lost_before) return std::unexpected(invalid_window_handle());
  }
  return std::make_unique<X11WindowWatch>(display, own, host, width, height, lost_before);
}

}  // namespace tickstone::platform
