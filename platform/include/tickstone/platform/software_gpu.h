#pragma once

namespace tickstone::platform {

// On a machine without a GPU, Mesa's software rasteriser (llvmpipe, behind
// lavapipe's Vulkan and Mesa's OpenGL) starts one drawing thread per core.
// A clock that draws one frame a second spends more waking and joining them
// than drawing; two threads draw a frame at a lower total cost. Sets that
// count for this process (and the processes it starts) unless the user has
// set LP_NUM_THREADS. Call before the GPU layer is first used. Nothing to do
// where no Mesa rasteriser is used (Windows).
void use_few_software_gpu_threads();

}  // namespace tickstone::platform
