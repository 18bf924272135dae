#include "tickstone/platform/allocator.h"

#include <malloc.h>

namespace tickstone::platform {
namespace {

// glibc's largest mmap threshold on 64-bit systems (it refuses more): blocks
// up to 32 MB come from the heap, which holds a 3840×2160 frame but not one
// of 4096×2160.
constexpr int kLargestHeapBlock = 32 << 20;
// Freed memory at the top of a heap is given back above this: room for the
// few frames in flight at that largest size.
constexpr int kKeptFreeMemory = 128 << 20;

// glibc's own starting mmap threshold; setting it keeps it there.
constexpr int kSmallestMappedBlock = 128 << 10;

// Two heaps: the worker that uses this draws on one thread, with a few
// helper threads of the libraries.
constexpr int kHeaps = 2;

}  // namespace

bool give_large_blocks_back() { return mallopt(M_MMAP_THRESHOLD, kSmallestMappedBlock) == 1; }

bool use_few_heaps() { return mallopt(M_ARENA_MAX, kHeaps) == 1; }

bool keep_large_blocks_for_reuse() {
  const bool mmap_set = mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 1;
  const bool trim_set = mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory) == 1;
  return mmap_set && trim_set;
}

}  // namespace tickstone::platform
