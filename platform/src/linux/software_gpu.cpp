#include "tickstone/platform/software_gpu.h"

#include <cstdlib>

namespace tickstone::platform {
namespace {

constexpr const char* kThreads = "1";

}  // namespace

void use_few_software_gpu_threads() {
  // The last argument 0 keeps a value the user set, an empty one included.
  setenv("LP_NUM_THREADS", kThreads, 0);
}

}  // namespace tickstone::platform
