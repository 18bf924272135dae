#include "tickstone/platform/dpi.h"

#include "win32/windows_api.h"

namespace tickstone::platform {

void make_process_dpi_aware() { SetProcessDPIAware(); }

}  // namespace tickstone::platform
