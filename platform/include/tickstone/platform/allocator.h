#pragma once

namespace tickstone::platform {

// Lets the C library's allocator keep screen-sized blocks for reuse. Dawn's
// OpenGL back end allocates and frees a frame-sized texture for every frame; where the
// allocator maps each such block afresh (glibc does above its mmap threshold
// and gives memory back above its trim threshold), every frame pays a page
// fault and a zero fill per page. Returns false when the allocator refused
// the settings; the program runs the same, only slower. On Windows the
// textures live on the GPU and there is nothing to tune.
bool keep_large_blocks_for_reuse();

// Keeps the allocator to a few heaps however many threads allocate. glibc
// reserves a 64 MB heap per thread that allocates, up to eight per core;
// under an address-space limit, those reservations (not the memory used)
// would make the limit depend on the machine's number of cores. Call before
// any thread starts. Returns false when the allocator refused; on Windows
// there is nothing to tune.
bool use_few_heaps();

}  // namespace tickstone::platform
