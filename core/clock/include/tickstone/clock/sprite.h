#pragma once

// A part that shows one of up to ten numbered frames (id_0 to id_9), all
// rasterised once per preparation; the formula picks the frame.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/clock/part_picture.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/metadata/face_metadata.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::clock {

class SpriteRenderer final : public ElementRenderer {
public:
  // Fails with "SpriteRenderer requires Sprite transform, got {}".
  [[nodiscard]] static std::expected<std::unique_ptr<SpriteRenderer>, std::string> create(
      const metadata::ClockElement& element);

  // Fails with "Failed to create sprite texture for digit {}: {}".
  [[nodiscard]] std::expected<void, std::string> prepare(const ElementContext& context) override;
  bool upload(UploadContext& context) override;
  void update(const gpu::Queue& queue, const ClockTime& time) override;
  void render(const gpu::RenderPassEncoder& pass, const ClockTime& time) const override;

  [[nodiscard]] size_t frame_count() const { return frames_.size(); }
  [[nodiscard]] uint32_t current_frame() const { return current_frame_; }

private:
  SpriteRenderer(metadata::ClockElement element, metadata::Sprite sprite)
      : element_(std::move(element)), sprite_(std::move(sprite)) {}

  metadata::ClockElement element_;
  metadata::Sprite sprite_;
  // A frame keeps the box of its ink and draws it through a quad of its own.
  struct Frame {
    renderer::TextureBindGroup texture;
    gpu::Buffer quad;
    PartMemory::Reservation memory;
  };
  struct Pending {
    std::vector<PartPicture> frames;  // their pixels in `fills`
    std::vector<renderer::TextureFill> fills;
    std::vector<Frame> uploaded;      // the first frames, while the others are written
    PixelSize window_size;
    PixelSize drawn_size;
  };

  std::optional<Pending> pending_;
  std::vector<Frame> frames_;
  uint32_t current_frame_ = 0;
};

}  // namespace tickstone::clock
