#pragma once

namespace tickstone::platform {

// Tells Windows that the process scales its own windows to the screen's DPI
// (SetProcessDPIAware), so that dialogs are laid out at the real pixel size
// instead of being stretched as a bitmap. Other systems need nothing.
void make_process_dpi_aware();

}  // namespace tickstone::platform
