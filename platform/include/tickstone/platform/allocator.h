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

// Has the C library's allocator give large blocks back to the system when
// they are freed. Pictures (a screen-sized background, a part's pixels) are
// made once and freed after their upload; glibc otherwise raises its mmap
// threshold after the first such free and keeps the next ones on the heap,
// where they stay resident. Returns false when the allocator refused; on
// Windows there is nothing to tune.
bool give_large_blocks_back();

// Keeps the allocator to a few heaps however many threads allocate. glibc
// reserves a 64 MB heap per thread that allocates, up to eight per core;
// under an address-space limit, those reservations (not the memory used)
// would make the limit depend on the machine's number of cores. Call before
// any thread starts. Returns false when the allocator refused; on Windows
// there is nothing to tune.
bool use_few_heaps();

}  // namespace tickstone::platform
