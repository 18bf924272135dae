#include "tickstone/platform/dpi.h"

namespace tickstone::platform {

// X11 and Wayland toolkits scale by themselves; there is nothing to declare.
void make_process_dpi_aware() {}

}  // namespace tickstone::platform
