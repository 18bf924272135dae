#pragma once

// A part that turns about a centre: rasterised alone once per preparation,
// turned every frame on the GPU by the Dynamic Shader's Transform uniform.

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/clock/part_picture.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/metadata/face_metadata.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::clock {

// The 96 bytes of the Transform uniform for an angle in degrees, clockwise:
// the matrix column by column, then (pivot x, pivot y, aspect, 0), then the
// box of the canvas that the texture holds (left, top, width, height in
// canvas coordinates; the whole canvas by default).
[[nodiscard]] std::array<float, 24> transform_uniform(float angle_degrees, float pivot_x, float pivot_y,
                                                      float aspect, const QuadArea& kept = {0, 0, 1, 1});

// Where a part whose pixels lie in `ink` (quad coordinates) stands once
// turned clockwise by `angle_degrees` about `pivot`, in the square units the
// Dynamic Shader turns in (`aspect` is the texture's width over its height),
// cut to the quad.
[[nodiscard]] QuadArea turned_area(const QuadArea& ink, std::array<float, 2> pivot, float aspect,
                                   float angle_degrees);

class HandRenderer final : public ElementRenderer {
public:
  // Fails with "HandRenderer requires Rotate transform, got {}".
  [[nodiscard]] static std::expected<std::unique_ptr<HandRenderer>, std::string> create(
      const metadata::ClockElement& element);

  [[nodiscard]] std::expected<void, std::string> prepare(const ElementContext& context) override;
  bool upload(UploadContext& context) override;
  void update(const gpu::Queue& queue, const ClockTime& time) override;
  void render(const gpu::RenderPassEncoder& pass, const ClockTime& time) const override;
  // When the angle reads $millisecond (a sweeping hand).
  [[nodiscard]] bool is_animating() const override { return animating_; }
  // The part's pixels turned by the last update's angle.
  [[nodiscard]] std::optional<QuadArea> frame_area() const override;
  [[nodiscard]] uint8_t pipeline_index() const override { return renderer::kDynamicPipeline; }

  [[nodiscard]] std::array<float, 2> pivot() const { return pivot_; }
  [[nodiscard]] float aspect() const { return aspect_; }

private:
  HandRenderer(metadata::ClockElement element, metadata::Rotate rotate)
      : element_(std::move(element)),
        rotate_(std::move(rotate)),
        animating_(rotate_.angle_expr.formula()->references_variable("millisecond")) {}

  struct Pending {
    PartPicture picture;  // its pixels in `fill`
    renderer::TextureFill fill;
    std::array<float, 2> pivot;
    float aspect;
  };

  metadata::ClockElement element_;
  metadata::Rotate rotate_;
  // The angle's formula never changes, so whether it sweeps is known at once.
  bool animating_;
  std::optional<Pending> pending_;
  std::optional<renderer::TextureBindGroup> texture_;
  gpu::BindGroup transform_bind_group_;
  gpu::Buffer transform_buffer_;
  PartMemory::Reservation memory_;
  std::array<float, 2> pivot_{0.5f, 0.5f};
  float aspect_ = 1.0f;
  // The canvas box the texture holds: the part's pixels that are not
  // transparent, one texel wider on every side for the filter's reach.
  std::optional<QuadArea> kept_;
  float angle_ = 0.0f;
};

}  // namespace tickstone::clock
