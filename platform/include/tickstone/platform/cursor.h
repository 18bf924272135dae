#pragma once

namespace tickstone::platform {

// Hides the mouse cursor over the program's windows for the rest of the run
// (ShowCursor(FALSE) on Windows; on other systems through the window layer,
// which must already be started).
void hide_cursor();

}  // namespace tickstone::platform
