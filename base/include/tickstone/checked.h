#pragma once

// Arithmetic on sizes that come from outside (a face, a child's reply),
// where a result that does not fit must be seen rather than wrap: 2^31 ×
// 2^31 × 4 wraps to 0 in 64 bits. (C++26's std::ckd_mul is not in g++ 12.)

#include <concepts>
#include <optional>

namespace tickstone {

// The product of the factors in T, or nothing when it does not fit.
template <std::unsigned_integral T, std::unsigned_integral... Rest>
[[nodiscard]] constexpr std::optional<T> checked_mul(T first, Rest... rest) {
  T product = first;
  if ((__builtin_mul_overflow(product, rest, &product) || ...)) return std::nullopt;
  return product;
}

}  // namespace tickstone
