#pragma once

namespace tickstone::platform {

// Tells Windows that the process scales its own windows to the screen's DPI
// (SetProcessDPIAware), so that dialogs are laid out at the real pixel size
// instead of being stretched as a bitmap. Other systems need nothing.
void make_process_dpi_aware();

// Tells Windows that the process sizes and draws every window in the
// physical pixels of the monitor it is on (per-monitor awareness, version 2
// where Windows has it): window sizes, a preview host's client rectangle and
// a monitor's bounds are then physical pixels, and Windows stretches no
// window, also on a monitor whose scale differs from the main one's. Windows
// takes the process's awareness once, before its first window: an awareness
// already set (by an earlier call or a manifest) stays. Other systems need
// nothing.
void make_process_per_monitor_dpi_aware();

}  // namespace tickstone::platform
