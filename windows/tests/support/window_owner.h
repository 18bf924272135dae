#pragma once

// Which process made an X11 window. A run that has just ended may still
// show its window for a moment, until the server has taken in that its
// client went away: a test that starts the next run at once must not take
// that window for the new run's.

#include <sys/types.h>

#include <cstdint>

namespace tickstone::windows::testing {

// Whether the window's client (_NET_WM_PID, which SDL and GTK set on their
// top-level windows) is `process` or a child of it: faketime runs the
// program in a child of its own. `display` is an Xlib Display*.
[[nodiscard]] bool window_made_by(void* display, std::uint64_t window, pid_t process);

}  // namespace tickstone::windows::testing
