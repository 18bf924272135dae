#include "private_display.h"

namespace tickstone::windows::testing {

// Windows has no virtual display server to start; the desktop is used.
std::unique_ptr<PrivateDisplay> PrivateDisplay::start(unsigned /*width*/, unsigned /*height*/) { return nullptr; }

}  // namespace tickstone::windows::testing
