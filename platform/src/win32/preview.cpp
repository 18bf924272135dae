/*
 * Watches a window of ours and, when there is one, the host window it was put into.
 * WindowWatch::create finds the native handle, turns on SDL's system messages and moves the window
 * into the host. After that, classify picks the window's destruction out of those messages, while
 * check_host and window_lost have to be polled for the host's state. Without a host, parent_ is
 * null and both polls report nothing.
 */
#include "tickstone/platform/preview.h"

#include "win32/windows_api.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include "tickstone/platform/native_window.h"
#include "tickstone/try.h"
#include "win32/child_window.h"
#include "win32/system_error.h"

namespace tickstone::platform {
namespace {

HWND to_hwnd(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

class Win32WindowWatch final : public WindowWatch {
public:
  // host_size_ starts from the size the child was given, so the first check_host reports a resize
  // only if the host's client area already differs from it.
  Win32WindowWatch(HWND child, HWND parent, ClientSize size)
      : child_(child), parent_(parent), host_size_(parent, size) {}

  PreviewMessage classify(const SDL_SysWMmsg& message) override {
    if (message.subsystem != SDL_SYSWM_WINDOWS) return {};
    // Other windows of the process can be destroyed too, so the message counts only when its
    // handle is the watched one.
    if (message.msg.win.msg == WM_DESTROY && message.msg.win.hwnd == child_) return {PreviewEvent::Destroyed};
    return {};
  }

  PreviewMessage check_host() override {
    if (parent_ == nullptr) return {};
    const auto size = host_size_.changed();
    if (!size) return {};
    return {PreviewEvent::ParentResized, size->width, size->height};
  }

  bool window_lost() const override { return parent_ != nullptr && IsWindow(parent_) == FALSE; }

  bool window_exists() override { return IsWindow(child_) != FALSE; }

  // Windows destroys a child with its parent and SDL does not wait on it.
  void prepare_for_destroy() override {}
  void finish_destroy() override {}

private:
  HWND child_;
  HWND parent_;
  HostSize host_size_;
};

}  // namespace

// Windows reports a stale window handle as a failed call, never by ending the process.
void make_window_errors_harmless() {}

std::expected<std::unique_ptr<WindowWatch>, SystemError> WindowWatch::create(SDL_Window* window,
                                                                            std::optional<WindowHandle> parent,
                                                                            std::uint32_t width, std::uint32_t height) {
  const auto native = native_window(window);
  if (!native) return std::unexpected(system_error(ERROR_INVALID_WINDOW_HANDLE));
  HWND own = to_hwnd(static_cast<WindowHandle>(native->window));
  // SDL drops system messages by default; without this, classify would have no WM_DESTROY to see.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  if (!parent) return std::make_unique<Win32WindowWatch>(own, nullptr, ClientSize{width, height});
  HWND host = to_hwnd(*parent);
  TS_TRY_VOID(adopt_into_host(own, host, width, height));
  return std::make_unique<Win32WindowWatch>(own, host, ClientSize{width, height});
}

}  // namespace tickstone::platform
