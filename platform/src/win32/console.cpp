#include "tickstone/platform/console.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

namespace tickstone::platform {

void attach_parent_console() {
  if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) return;
  // A GUI program's C streams point nowhere; reopen standard error on the
  // console that is now attached.
  FILE* stream = nullptr;
  (void)freopen_s(&stream, "CONOUT$", "w", stderr);
}

}  // namespace tickstone::platform
