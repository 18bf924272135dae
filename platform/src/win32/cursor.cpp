/*
 * Hides the mouse pointer by lowering Windows' display counter once per call.
 */
#include "tickstone/platform/cursor.h"

#include "win32/windows_api.h"

namespace tickstone::platform {

void hide_cursor() { ShowCursor(FALSE); }

}  // namespace tickstone::platform
