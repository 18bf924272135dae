#pragma once

// A number shown as text: the part's `text` element gets the number's digits
// and the part is rasterised again whenever the number changes.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/clock/part_picture.h"
#include "tickstone/clock/retry_wait.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/metadata/face_metadata.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::clock {

// A number part made ready once for every number it will show: the drawing
// and the id to draw. A part that is the `text` element itself rather than a
// group around it is drawn through a group wrapped around it for the purpose
// (render_element draws groups only).
struct DigitSource {
  std::string svg;
  std::string id;
  std::string drawn_id;
};
[[nodiscard]] std::expected<DigitSource, std::string> digit_source(std::string_view svg, std::string_view id);

// The part with its text set to `number`, alone on a transparent canvas of
// the drawn size, kept to its ink once `reserve` has granted its memory; the
// two requests to the rasteriser share `deadline`.
[[nodiscard]] std::expected<PartPicture, std::string> render_digits(
    const DigitSource& source, uint32_t number, PixelSize pixel_size, const ReservePicture& reserve,
    const svg::Deadline& deadline = svg::kRasterDeadline);

class DigitRenderer final : public ElementRenderer {
public:
  // Fails with "DigitRenderer requires Text transform, got {}".
  [[nodiscard]] static std::expected<std::unique_ptr<DigitRenderer>, std::string> create(
      const metadata::ClockElement& element);

  [[nodiscard]] std::expected<void, std::string> prepare(const ElementContext& context) override;
  bool upload(UploadContext& context) override;
  // Rasterises the part again (on the event-loop thread, within
  // svg::kNumberPartDeadline) when the number changed. When that fails the
  // old picture stays ("The number part '{}' keeps its picture and tries
  // again later: {}", logged once for the run), and the part tries again at
  // an update a second later, then after twice as long for each failure in
  // a row, up to ten minutes: a face whose number takes too long must not
  // hold the screen again and again. "The number part '{}' draws again"
  // when it has, also logged once for the run; later failures and
  // recoveries are debug records.
  void update(const gpu::Queue& queue, const ClockTime& time) override;
  void render(const gpu::RenderPassEncoder& pass, const ClockTime& time) const override;

  // The number whose picture the part shows.
  [[nodiscard]] std::optional<uint32_t> last_number() const { return last_number_; }

private:
  DigitRenderer(metadata::ClockElement element, metadata::Text text)
      : element_(std::move(element)), text_(std::move(text)) {}

  struct Pending {
    DigitSource source;
    PartMemory::Reservation source_memory;
    PixelSize pixel_size;
    PixelSize window_size;
    PixelSize drawn_size;
    PartPicture picture;  // its pixels in `fill`
    renderer::TextureFill fill;
  };

  // Keeps the picture's texture and the quad that draws its box.
  void show(const gpu::Device& device, renderer::TextureBindGroup texture, PartPicture picture);

  metadata::ClockElement element_;
  metadata::Text text_;
  std::optional<Pending> pending_;
  std::optional<uint32_t> last_number_;
  RetryWait retry_;
  Now now_ = system_now();
  std::optional<renderer::TextureBindGroup> texture_;
  gpu::Buffer quad_;
  PartMemory::Reservation memory_;
  DigitSource source_;
  // The part keeps its own copy of the drawing to write numbers into.
  PartMemory::Reservation source_memory_;
  PixelSize pixel_size_;
  PixelSize window_size_;
  PixelSize drawn_size_;
  gpu::Device device_;
};

}  // namespace tickstone::clock
