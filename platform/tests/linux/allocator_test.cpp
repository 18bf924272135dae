// A frame-sized block freed by one frame is there for the next without the
// kernel mapping and zero-filling its pages again.

#include <malloc.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tickstone/platform/allocator.h"

namespace tickstone::platform {
namespace {

// Writes one byte per page, as a renderer filling the block would.
void touch_pages(void* block, std::size_t size) {
  auto* bytes = static_cast<volatile unsigned char*>(block);
  for (std::size_t offset = 0; offset < size; offset += 4096) bytes[offset] = 1;
}

long page_faults_so_far() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

TEST(Allocator, AFrameSizedBlockIsKeptForTheNextFrame) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator takes no settings";
#endif
  ASSERT_TRUE(keep_large_blocks_for_reuse());
  constexpr std::size_t kFrame = std::size_t{3840} * 2160 * 4;
  constexpr long kFramePages = kFrame / 4096;

  void* first = std::malloc(kFrame);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mallinfo2().hblks, 0u) << "the block has a mapping of its own";
  touch_pages(first, kFrame);
  std::free(first);
  EXPECT_GE(mallinfo2().fordblks, kFrame) << "the freed block went back to the system";

  const long before = page_faults_so_far();
  void* second = std::malloc(kFrame);
  ASSERT_NE(second, nullptr);
  touch_pages(second, kFrame);
  std::free(second);
  EXPECT_LT(page_faults_so_far() - before, kFramePages / 100);
}

}  // namespace
}  // namespace tickstone::platform
