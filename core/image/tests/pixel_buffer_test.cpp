/*
 * Checks the pixel buffer's layout, its size limits, and the box and crop functions, using
 * pictures small enough to work out by hand. The box tests add pixels to one buffer step by step,
 * so an expected box depends on the pixels set before it. Results that are dereferenced later are
 * first tested with ASSERT, which ends the test instead of reading a missing buffer.
 */
#include "tickstone/image/pixel_buffer.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tickstone::image {
namespace {

TEST(PixelBuffer, StartsTransparentWithTightRows) {
  auto buffer = PixelBuffer::create(3, 2);
  ASSERT_TRUE(buffer.has_value()) << buffer.error();
  EXPECT_EQ(buffer->stride(), 12u);
  EXPECT_EQ(buffer->data().size(), 24u);
  for (auto byte : buffer->data()) EXPECT_EQ(byte, 0);

  buffer->set_pixel(2, 1, {1, 2, 3, 4});
  EXPECT_EQ(buffer->pixel(2, 1), (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  // Row 1 starts at byte 12 and column 2 lies 8 bytes further, so this pins the raw layout that a
  // pixel and set_pixel pair sharing a wrong offset would hide.
  EXPECT_EQ(buffer->data()[12 + 8], 1);
}

TEST(PixelBuffer, RefusesEmptyAndOversizedBuffersBeforeAllocating) {
  const struct {
    std::uint32_t width, height;
    const char* message;
  } cases[] = {
      {0, 10, "Invalid pixel buffer size 0x10"},
      {10, 0, "Invalid pixel buffer size 10x0"},
      {16385, 16384, "Invalid pixel buffer size 16385x16384"},
      {4294967295u, 4294967295u, "Invalid pixel buffer size 4294967295x4294967295"},
      // Sizes whose bytes wrap in 64 bits, to 0 and to 8 GiB.
      {2147483648u, 2147483648u, "Invalid pixel buffer size 2147483648x2147483648"},
      {2147483649u, 2147483648u, "Invalid pixel buffer size 2147483649x2147483648"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(PixelBuffer::byte_size(row.width, row.height), std::nullopt) << row.message;
    auto buffer = PixelBuffer::create(row.width, row.height);
    // error() may only be read when there is no buffer, so a wrongly accepted size must stop the
    // test here.
    ASSERT_FALSE(buffer.has_value());
    EXPECT_EQ(buffer.error(), row.message);
  }
  EXPECT_TRUE(PixelBuffer::create(1, 1).has_value());
  EXPECT_EQ(PixelBuffer::byte_size(1, 1), 4u);
  // 16384 x 16384 x 4 is exactly 2^30, so the limit itself is allowed; one more column, in the
  // table above, is refused.
  EXPECT_EQ(PixelBuffer::byte_size(16384, 16384), PixelBuffer::kMaxBytes);
}

TEST(CoveredBox, HoldsEveryPixelThatIsNotFullyTransparent) {
  auto buffer = PixelBuffer::create(6, 5);
  ASSERT_TRUE(buffer.has_value());
  EXPECT_EQ(covered_box(*buffer), std::nullopt);
  // Colour without alpha is nothing in premultiplied pixels; alpha alone counts.
  buffer->set_pixel(0, 0, {255, 255, 255, 0});
  buffer->set_pixel(4, 1, {0, 0, 0, 1});
  // The pixel at (0, 0) has colour but alpha 0; if it counted, left and top would be 0.
  EXPECT_EQ(covered_box(*buffer), (PixelBox{4, 1, 5, 2}));
  buffer->set_pixel(1, 3, {9, 9, 9, 255});
  buffer->set_pixel(5, 2, {9, 9, 9, 255});
  // Top comes from (4, 1), right from (5, 2), left and bottom from (1, 3). The later row reaches
  // further left, which exercises the minimum.
  EXPECT_EQ(covered_box(*buffer), (PixelBox{1, 1, 6, 4}));
  // The pixel at (4, 1) has alpha 1, below 16, so top moves from 1 to 2 while the other sides
  // stay.
  EXPECT_EQ(covered_box(*buffer, 16), (PixelBox{1, 2, 6, 4})) << "faint pixels left out";
}

TEST(CoveredBox, TheRimIsOnePixelWiderAndCutToTheBuffer) {
  auto buffer = PixelBuffer::create(6, 5);
  ASSERT_TRUE(buffer.has_value());
  EXPECT_EQ(covered_box_with_rim(*buffer), (PixelBox{0, 0, 1, 1})) << "nothing covered";
  buffer->set_pixel(2, 2, {0, 0, 0, 1});
  // The covered box is {2, 2, 3, 3}, with room on all sides, so it grows to 3 x 3 pixels.
  EXPECT_EQ(covered_box_with_rim(*buffer), (PixelBox{1, 1, 4, 4}));
  buffer->set_pixel(0, 4, {0, 0, 0, 255});
  buffer->set_pixel(5, 0, {0, 0, 0, 255});
  // The two corner pixels already stretch the box to all four edges, so no side can widen.
  EXPECT_EQ(covered_box_with_rim(*buffer), (PixelBox{0, 0, 6, 5}));
}

TEST(Crop, CopiesTheBoxRowByRow) {
  auto buffer = PixelBuffer::create(5, 4);
  ASSERT_TRUE(buffer.has_value());
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      // Red holds x and green holds y, so a pixel copied from the wrong place shows up as a
      // difference.
      buffer->set_pixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
    }
  }
  // The box is narrower than the buffer and starts away from its origin, so mixing up the two
  // strides or dropping an offset would fail.
  auto cropped = crop(*buffer, PixelBox{1, 2, 4, 4});
  ASSERT_TRUE(cropped.has_value()) << cropped.error();
  ASSERT_EQ(cropped->width(), 3u);
  ASSERT_EQ(cropped->height(), 2u);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(cropped->pixel(x, y), buffer->pixel(x + 1, y + 2));
  }
  auto whole = crop(*buffer, PixelBox{0, 0, 5, 4});
  ASSERT_TRUE(whole.has_value());
  EXPECT_TRUE(std::ranges::equal(whole->data(), buffer->data()));
}

}  // namespace
}  // namespace tickstone::image
