#include "tickstone/checked.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace tickstone {
namespace {

TEST(CheckedMul, GivesTheProductOrNothingWhenItDoesNotFit) {
  constexpr std::uint64_t k2to31 = std::uint64_t{1} << 31;
  // The bytes of a picture, width × height × 4, as the decoders work them out.
  const struct {
    std::uint32_t width, height;
    std::optional<std::uint64_t> bytes;
  } rows[] = {
      {0, 0, 0},
      {0, UINT32_MAX, 0},
      {16384, 16384, std::uint64_t{1} << 30},
      {1u << 31, (1u << 31) - 1, k2to31 * (k2to31 - 1) * 4},  // the largest below 2^64 with a side of 2^31
      {1u << 31, 1u << 31, std::nullopt},                     // 2^64, which wraps to 0
      {(1u << 31) + 1, 1u << 31, std::nullopt},               // wraps to 2^33
      {UINT32_MAX, UINT32_MAX, std::nullopt},                 // the two sides fit, the 4 bytes a pixel do not
  };
  for (const auto& row : rows) {
    EXPECT_EQ(checked_mul(std::uint64_t{row.width}, row.height, 4u), row.bytes) << row.width << " x " << row.height;
  }
  // The type of the first factor is the type of the product.
  EXPECT_EQ(checked_mul(std::uint32_t{65535}, 65537u), std::optional<std::uint32_t>(UINT32_MAX));
  EXPECT_EQ(checked_mul(std::uint32_t{65536}, 65536u), std::nullopt);
  EXPECT_EQ(checked_mul(std::uint32_t{2}, std::uint64_t{1} << 32), std::nullopt);
  EXPECT_EQ(checked_mul(std::uint64_t{7}), std::optional<std::uint64_t>(7));
}

}  // namespace
}  // namespace tickstone
