#pragma once

// The memory the moving parts of one face may hold for their pictures. Every
// picture a part keeps is held twice for a while, as pixels on the CPU until
// it is uploaded and as a texture on the GPU (on a software GPU that is
// main memory too), so a picture counts for both. One budget serves one
// preparation pass; each part holds a reservation for what it keeps and
// gives it back when it lets the pictures go.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tickstone::clock {

// What a face's parts may keep: 512 MiB. A full-screen picture at 3840 × 2160
// is 31.6 MiB, 63 MiB with its texture, so eight parts each as large as a 4K
// screen still fit (thirty-two at 1920 × 1080). Parts kept to their ink need
// far less: the built-in face 0.4 MiB at 1920 × 1080 and 1.2 MiB at 4K (its
// three hands took 21.6 MiB as whole canvases), the test faces with a
// digital clock of glyphs or sprite frames 1.6 to 2.5 MiB, 6 to 10 MiB at 4K.
// Hostile faces fail before the machine swaps: 2000 hands as whole canvases
// would be 14 GiB, and 30000 small sprite frames hold 0.7 GiB of GPU objects.
inline constexpr std::uint64_t kPartMemoryLimit = std::uint64_t{512} << 20;

// What the GPU layer holds for one picture besides its pixels: the texture
// object, its view, sampler, bind group and quad. 30000 sprite frames of a
// few hundred pixels each took 24.5 KB apiece on lavapipe.
inline constexpr std::uint64_t kPictureOverhead = std::uint64_t{32} << 10;

// What keeping a picture of width × height costs: its pixels and its
// texture, and the GPU layer's objects around it.
[[nodiscard]] std::uint64_t picture_cost(std::uint32_t width, std::uint32_t height);

// Bytes for people: "512 MiB", "1.3 GiB", "740 KiB", "12 bytes".
[[nodiscard]] std::string format_bytes(std::uint64_t bytes);

class PartMemory {
  struct State;

public:
  // Bytes held for one part until it is dropped; move-only.
  class Reservation {
  public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    ~Reservation();

    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
    // A reservation of the same budget for more bytes, this one kept: the
    // part holds both while it swaps its picture.
    [[nodiscard]] std::expected<Reservation, std::string> another(std::uint64_t bytes, std::string_view id) const;

  private:
    friend class PartMemory;
    Reservation(std::shared_ptr<State> state, std::uint64_t bytes) : state_(std::move(state)), bytes_(bytes) {}
    void release();

    std::shared_ptr<State> state_;
    std::uint64_t bytes_ = 0;
  };

  explicit PartMemory(std::uint64_t limit = kPartMemoryLimit);

  // Reserves `bytes` for the part `id` before its pictures are kept. Fails,
  // reserving nothing, with "The moving parts need at least {} for their
  // pictures (pixels and textures), more than the limit of {}: the limit was
  // reached at part '{}'".
  [[nodiscard]] std::expected<Reservation, std::string> reserve(std::uint64_t bytes, std::string_view id);

  [[nodiscard]] std::uint64_t used() const;
  [[nodiscard]] std::uint64_t limit() const;

private:
  std::shared_ptr<State> state_;
};

}  // namespace tickstone::clock
