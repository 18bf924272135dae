#include "tickstone/platform/console.h"

#include "win32/windows_api.h"

#include <cstdio>
#include <io.h>

namespace tickstone::platform {
namespace {

// A pipe or file the parent handed over (2> in a console, a test's pipe).
bool standard_error_goes_somewhere() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attach_parent_console() {
  const bool redirected = standard_error_goes_somewhere();
  if (AttachConsole(ATTACH_PARENT_PROCESS) == 0 || redirected) return;
  // A GUI program's C streams point nowhere; reopen standard error on the
  // console that is now attached, and make it the process's standard error
  // handle too, which the logger writes to.
  FILE* stream = nullptr;
  if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) return;
  const intptr_t handle = _get_osfhandle(_fileno(stderr));
  if (handle != -1) SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(handle));
}

}  // namespace tickstone::platform
