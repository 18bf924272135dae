#pragma once

// Xlib calls one error handler for the whole process, and its default one
// ends the process. A screen-saver host may destroy the window it lent us at
// any moment, so every request that still names it fails with BadWindow or
// BadDrawable; the handler installed here counts those errors instead, and
// the run ends in order.

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

// Installs the handler (again: callers call it before every request that may
// meet a window that is gone).
void install_x_error_handler();

// How many BadWindow or BadDrawable errors, and how many others, were seen.
[[nodiscard]] unsigned lost_window_errors();
[[nodiscard]] unsigned other_x_errors();

[[nodiscard]] SystemError invalid_window_handle();

}  // namespace tickstone::platform
