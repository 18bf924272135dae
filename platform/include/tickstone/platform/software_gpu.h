#pragma once

namespace tickstone::platform {

// On a machine without a GPU, Mesa's software rasteriser (llvmpipe, behind
// lavapipe's Vulkan and Mesa's OpenGL) starts one drawing thread per core.
// A clock that draws one frame a second spends more waking and joining them
// than drawing; one thread draws a frame at a lower total cost (measured at
// 1920x1080: 2.2 to 2.4 % of a core against 2.5 to 2.7 % with two threads
// and more with one per core), and no later. Sets that count for this process (and the processes it starts) unless the user has
// set LP_NUM_THREADS. Call before the GPU layer is first used. Nothing to do
// where no Mesa rasteriser is used (Windows).
void use_few_software_gpu_threads();

}  // namespace tickstone::platform
