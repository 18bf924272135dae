#pragma once

// The screen-saver preview: the host (the Windows screen-saver settings page,
// or an X11 screen-saver host) hands over a window of its own by a number,
// and the clock draws inside it.
//
// On Windows the number is an HWND; on X11 it is a window id. The clock's
// window is made a child of it, without decorations, at its client size.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "tickstone/platform/client_rect.h"
#include "tickstone/platform/system_error.h"

struct SDL_Window;
struct SDL_SysWMmsg;

namespace tickstone::platform {

// What a native window-system message means to the preview.
enum class PreviewEvent {
  Other,
  // The host's window, or ours inside it, is gone: the run ends.
  Destroyed,
  // The host's window changed size; the new size is in `width`, `height`.
  ParentResized,
};

struct PreviewMessage {
  PreviewEvent event = PreviewEvent::Other;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Makes window-system errors about windows that have gone away harmless for
// the rest of the process. Call before the window layer starts: it keeps the
// handler it finds and puts it back when it shuts down, when errors of
// requests still in transit arrive (Xlib's default handler would end the
// process on them).
void make_window_errors_harmless();

// Watches a window of ours for its end by another hand (a preview host that
// destroys the window holding ours, or a tool that kills our window), which
// the window layer does not report. Lives as long as the window; it owns
// neither window.
class WindowWatch {
public:
  // With a parent, first reparents `window` into it at (0, 0) and sizes it to
  // width by height physical pixels. Makes window-system errors about
  // windows that have gone away harmless for the rest of the process
  // (Xlib's default handler would end the process), and asks the window
  // layer to pass the native messages that `classify` reads.
  [[nodiscard]] static std::expected<std::unique_ptr<WindowWatch>, SystemError> create(
      SDL_Window* window, std::optional<WindowHandle> parent, std::uint32_t width, std::uint32_t height);
  virtual ~WindowWatch() = default;

  // Reads one native message of the window layer (an SDL_SYSWMEVENT's).
  [[nodiscard]] virtual PreviewMessage classify(const SDL_SysWMmsg& message) = 0;

  // Call once per pass of the event loop: looks for what no native message
  // reports. Windows sends a child nothing when its parent changes size, so
  // there the host's client size is read (ParentResized when it changed);
  // X11 reports it as a message of the host.
  [[nodiscard]] virtual PreviewMessage check_host() = 0;

  // True once a window-system request failed because a window was gone:
  // the host destroyed its window between two messages.
  [[nodiscard]] virtual bool window_lost() const = 0;

  // Asks the window system whether our window still exists. The window
  // layer waits for the window system to confirm that a window was shown or
  // hidden, which never happens for a window that is gone.
  [[nodiscard]] virtual bool window_exists() = 0;

  // Call just before the window layer destroys our window: when the window
  // is already gone, answers the window layer's wait for it to be hidden.
  virtual void prepare_for_destroy() = 0;

  // Call right after the window layer destroyed our window: collects the
  // window system's answers to the destruction while our error handler is
  // in place (the window layer puts Xlib's default one back when it shuts
  // down, and that one ends the process on an error still in transit).
  virtual void finish_destroy() = 0;
};

}  // namespace tickstone::platform
