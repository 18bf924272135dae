#include "tickstone/platform/cursor.h"

#include <SDL.h>

namespace tickstone::platform {

// X11 has no process-wide cursor switch; SDL gives its windows an empty
// cursor instead.
void hide_cursor() { SDL_ShowCursor(SDL_DISABLE); }

}  // namespace tickstone::platform
