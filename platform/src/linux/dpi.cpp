#include "tickstone/platform/dpi.h"

namespace tickstone::platform {

// X11 and Wayland toolkits scale by themselves, and X11 windows are sized in
// physical pixels; there is nothing to declare.
void make_process_dpi_aware() {}
void make_process_per_monitor_dpi_aware() {}

}  // namespace tickstone::platform
