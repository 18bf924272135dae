#include "tickstone/platform/dpi.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace tickstone::platform {

void make_process_dpi_aware() { SetProcessDPIAware(); }

}  // namespace tickstone::platform
