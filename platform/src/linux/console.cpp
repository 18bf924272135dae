#include "tickstone/platform/console.h"

namespace tickstone::platform {

// A Linux process inherits its parent's standard streams.
void attach_parent_console() {}

}  // namespace tickstone::platform
