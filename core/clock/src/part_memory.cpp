/*
 * Keeps a byte budget for the pictures of the moving parts. PartMemory and its reservations share
 * one State: reserve() adds to its count under the mutex, and a Reservation takes its bytes off
 * again when it is released, overwritten or destroyed. The shared pointer lets a reservation
 * outlive the PartMemory it came from.
 */
#include "tickstone/clock/part_memory.h"

#include <utility>

#include <spdlog/fmt/fmt.h>

namespace tickstone::clock {

struct PartMemory::State {
  explicit State(std::uint64_t limit) : limit(limit) {}
  const std::uint64_t limit;
  mutable std::mutex mutex;
  std::uint64_t used = 0;  // under mutex

  std::expected<Reservation, std::string> reserve(const std::shared_ptr<State>& self, std::uint64_t bytes,
                                                  std::string_view id) {
    const std::lock_guard lock(mutex);
    // Testing `bytes` first keeps `limit - bytes` from wrapping below zero. With limit 100 and
    // used 70, 30 bytes still fit exactly, while 40 are refused because 70 > 60.
    if (bytes > limit || used > limit - bytes) {
      const std::uint64_t needed = bytes > UINT64_MAX - used ? UINT64_MAX : used + bytes;
      std::string need = format_bytes(needed);
      std::string most = format_bytes(limit);
      // Just over the limit both round alike; the bytes tell them apart.
      if (need == most) {
        need += fmt::format(" ({} bytes)", needed);
        most += fmt::format(" ({} bytes)", limit);
      }
      return std::unexpected(fmt::format(
          "The moving parts need at least {} for their pictures (pixels and textures), more than the limit of {}: "
          "the limit was reached at part '{}'",
          need, most, id));
    }
    used += bytes;
    return Reservation(self, bytes);
  }
};

std::uint64_t picture_cost(std::uint32_t width, std::uint32_t height) {
  // Up to 2^67 for any sides; 2^64 - 1 stands for "too much" in the budget.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Dividing the bound instead of multiplying the pixels avoids overflow. A picture of 100 x 50
  // costs 40000 bytes plus the overhead.
  if (pixels > (UINT64_MAX - kPictureOverhead) / 8) return UINT64_MAX;
  return pixels * 8 + kPictureOverhead;
}

std::string format_bytes(std::uint64_t bytes) {
  constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // Stops at the last unit. 1536 bytes give "1.5 KiB"; 1048575 stay in KiB and round to "1024
  // KiB".
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  std::string text = fmt::format("{:.1f}", value);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text + " " + kUnits[unit];
}

// The source is left with no state and zero bytes, so its destructor gives nothing back a second
// time.
PartMemory::Reservation::Reservation(Reservation&& other) noexcept
    : state_(std::move(other.state_)), bytes_(std::exchange(other.bytes_, 0)) {}

PartMemory::Reservation& PartMemory::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

PartMemory::Reservation::~Reservation() { release(); }

void PartMemory::Reservation::release() {
  if (state_) {
    // The lock must end before state_.reset(), which may destroy the State and the mutex in it.
    const std::lock_guard lock(state_->mutex);
    state_->used -= bytes_;
  }
  state_.reset();
  bytes_ = 0;
}

std::expected<PartMemory::Reservation, std::string> PartMemory::Reservation::another(std::uint64_t bytes,
                                                                                     std::string_view id) const {
  // A part that never reserved (not prepared) has no budget to answer to.
  if (!state_) return Reservation();
  return state_->reserve(state_, bytes, id);
}

PartMemory::PartMemory(std::uint64_t limit) : state_(std::make_shared<State>(limit)) {}

std::expected<PartMemory::Reservation, std::string> PartMemory::reserve(std::uint64_t bytes, std::string_view id) {
  return state_->reserve(state_, bytes, id);
}

std::uint64_t PartMemory::used() const {
  const std::lock_guard lock(state_->mutex);
  return state_->used;
}

// Needs no lock, as the limit is const.
std::uint64_t PartMemory::limit() const { return state_->limit; }

}  // namespace tickstone::clock
