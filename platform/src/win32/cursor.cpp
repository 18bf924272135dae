#include "tickstone/platform/cursor.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace tickstone::platform {

void hide_cursor() { ShowCursor(FALSE); }

}  // namespace tickstone::platform
