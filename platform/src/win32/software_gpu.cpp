#include "tickstone/platform/software_gpu.h"

namespace tickstone::platform {

// Dawn draws through Direct3D here, never through Mesa's llvmpipe.
void use_few_software_gpu_threads() {}

}  // namespace tickstone::platform
