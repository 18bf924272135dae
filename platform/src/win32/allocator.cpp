#include "tickstone/platform/allocator.h"

namespace tickstone::platform {

// The GPU keeps frame textures in its own memory; the process heap never
// sees them.
bool keep_large_blocks_for_reuse() { return true; }

// Windows' heap gives large blocks back by itself.
bool give_large_blocks_back() { return true; }

// The process heap is one heap whatever the number of threads.
bool use_few_heaps() { return true; }

}  // namespace tickstone::platform
