#include "tickstone/platform/dpi.h"

#include "win32/windows_api.h"

namespace tickstone::platform {
namespace {

using SetProcessContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);

// SetProcessDpiAwarenessContext came with Windows 10 1703; looked up at run
// time, the program still starts on older systems.
SetProcessContext set_process_dpi_awareness_context() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<SetProcessContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
}

// ERROR_ACCESS_DENIED: the process's awareness was set before, by a
// manifest or an earlier call (Wine 8 starts every process per-monitor
// aware and answers so to every call).
bool taken_or_set(BOOL result) { return result != FALSE || GetLastError() == ERROR_ACCESS_DENIED; }

}  // namespace

void make_process_dpi_aware() { SetProcessDPIAware(); }

void make_process_per_monitor_dpi_aware() {
  if (const SetProcessContext set_context = set_process_dpi_awareness_context()) {
    if (taken_or_set(set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))) return;
    // Version 2 unknown (Wine 8 has the function but not that context).
    if (taken_or_set(set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE))) return;
  }
  // Before Windows 10 1703: one DPI for all monitors, still physical pixels
  // on the main one.
  SetProcessDPIAware();
}

}  // namespace tickstone::platform
