/*
 * Checks PNG decoding and encoding against each other, the refusal of damaged or oversized input,
 * and the placing and blending of a scaled image. Most PNG inputs are made by encode_png and then
 * altered in memory, while a folder of saved files supplies the rest.
 */
#include "tickstone/canvas/canvas.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tickstone::canvas {
namespace {

using image::PixelBuffer;
using Rgba = std::array<uint8_t, 4>;

// Colours are premultiplied RGBA, so no colour channel should exceed alpha.
PixelBuffer make(uint32_t w, uint32_t h, Rgba fill) {
  auto buffer = PixelBuffer::create(w, h);
  EXPECT_TRUE(buffer);
  buffer->fill(fill);
  return std::move(*buffer);
}

TEST(Png, RoundTripKeepsPremultipliedPixels) {
  PixelBuffer original = make(3, 2, {0, 0, 0, 0});
  original.set_pixel(0, 0, {255, 0, 0, 255});
  original.set_pixel(1, 0, {0, 60, 0, 60});  // white-ish green at alpha 60, premultiplied
  original.set_pixel(2, 1, {10, 20, 30, 255});
  auto png = encode_png(original);
  ASSERT_TRUE(png) << png.error();
  auto decoded = decode_png(*png);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->width(), 3u);
  ASSERT_EQ(decoded->height(), 2u);
  EXPECT_EQ(decoded->pixel(0, 0), (Rgba{255, 0, 0, 255}));
  // Survives exactly: the file holds green 255 at alpha 60, and 255 * 60 / 255 gives 60 again.
  EXPECT_EQ(decoded->pixel(1, 0), (Rgba{0, 60, 0, 60}));
  EXPECT_EQ(decoded->pixel(2, 1), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(decoded->pixel(1, 1), (Rgba{0, 0, 0, 0}));
}

TEST(Png, GarbageAndTruncatedDataAreErrors) {
  const std::vector<uint8_t> garbage{1, 2, 3, 4, 5};
  auto result = decode_png(garbage);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  auto png = encode_png(make(8, 8, {1, 2, 3, 255}));
  ASSERT_TRUE(png);
  png->resize(png->size() / 2);
  // This text comes from the chunk walk, so the cut is found before cairo reads anything.
  EXPECT_EQ(decode_png(*png).error(), "the image is truncated");
  EXPECT_EQ(decode_png({}).error(), "not a PNG image");
}

TEST(Png, HeaderAnnouncingAHugePictureIsRefusedUpFront) {
  auto png = encode_png(make(2, 2, {1, 2, 3, 255}));
  ASSERT_TRUE(png);
  // Width and height in the header (bytes 16 to 23), big-endian: 65536 x 65536.
  for (size_t i = 16; i < 24; ++i) (*png)[i] = 0;
  (*png)[17] = 1;
  (*png)[21] = 1;
  // The header's checksum no longer matches, which does not matter because the size is judged
  // first.
  EXPECT_EQ(decode_png(*png).error(), "the image is too large");
}

// Inputs the fuzzer once found slow or crashing, kept as files.
TEST(Png, FuzzRegressionsGiveAnAnswer) {
  const std::filesystem::path folder = std::filesystem::path(TICKSTONE_SOURCE_DIR) / "core/canvas/fuzz/regressions";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto result = decode_png(bytes);
    if (result) {
      EXPECT_LE(uint64_t{result->width()} * result->height(), kMaxDecodedPixels);
    }
    ++count;
  }
  // An empty folder would otherwise let the test pass without decoding anything.
  EXPECT_GT(count, 0u);
}

TEST(DrawImage, ScalesAndBlendsSourceOver) {
  PixelBuffer target = make(16, 16, {0, 0, 0, 255});
  const PixelBuffer image = make(4, 4, {0, 128, 0, 128});  // half-transparent green
  draw_image(target, image, 4, 2, 2.0, 1.5);               // covers x 4..12, y 2..8
  // Points at x 12 and y 8 lie just past the picture, whose right and bottom edges are exclusive.
  for (auto [x, y] : {std::pair{0u, 0u}, {3u, 5u}, {12u, 5u}, {8u, 1u}, {8u, 8u}, {15u, 15u}}) {
    EXPECT_EQ(target.pixel(x, y), (Rgba{0, 0, 0, 255})) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{4u, 2u}, {11u, 7u}, {8u, 5u}}) {
    const Rgba inside = target.pixel(x, y);
    EXPECT_EQ(inside[0], 0);
    // Over opaque black, green is 128 + 0 and alpha is 128 + 255 * 127 / 255 = 255. The corner
    // pixels reach this too because the edges are padded.
    EXPECT_NEAR(inside[1], 128, 1) << x << "," << y;
    EXPECT_EQ(inside[3], 255);
  }
}

}  // namespace
}  // namespace tickstone::canvas
