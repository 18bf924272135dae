#pragma once

// Sprites whose images come from a shared set of glyphs (the digits of a
// digital clock): each glyph is rasterised once per pass, cropped to its own
// box, and drawn pixel for pixel around the element's marker; a change of
// glyph may fade from the old glyph to the new one.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/image/pixel_buffer.h"
#include "tickstone/metadata/face_metadata.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::clock {

inline constexpr uint64_t kFadeUniformSize = 48;

// One glyph as rasterised: the pixels of its box at the set's scale, the
// box's top-left corner and the ink rectangle in drawing coordinates.
struct GlyphImage {
  image::PixelBuffer pixels;
  float box_left = 0;
  float box_top = 0;
  svg::Rect ink;
};

// A glyph set as a pass rasterises it (any thread); immutable once built.
struct GlyphSetData {
  std::string prefix;
  std::vector<GlyphImage> glyphs;  // glyph 0 first, 1 to 10 of them
  float centre_line = 0;           // between the smallest ink top and the largest ink bottom
  std::array<float, 2> offset{};  // window position of the drawn clock's top-left corner
  float scale = 1;                 // pixels per drawing unit
  std::vector<PartMemory::Reservation> memory;  // for each glyph's picture
};

// A glyph set's GPU objects, shared by the renderers of one upload. The
// pictures stay behind once their textures hold them.
struct GlyphSet {
  std::vector<renderer::TextureBindGroup> textures;  // "Glyph {prefix} {n} Texture"
  // "{prefix} Fade {from} to {to}" at from * count + to; none without a fade pipeline.
  std::vector<gpu::BindGroup> pairs;
};

// A glyph set on its way to the GPU, a glyph at a time, for the renderers of
// one upload (UploadContext::glyph_sets).
struct GlyphSetUpload {
  std::shared_ptr<GlyphSet> set = std::make_shared<GlyphSet>();
  std::optional<renderer::TextureFill> fill;  // the glyph being written
  bool complete = false;
};

struct GlyphRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const GlyphRect&, const GlyphRect&) = default;
};

// Rasterises prefix_0 to prefix_{count - 1} at the drawn clock's scale.
// Fails with the rasteriser's message for the first glyph that fails.
[[nodiscard]] std::expected<std::shared_ptr<const GlyphSetData>, std::string> build_glyph_set(
    const ElementContext& context, std::string_view prefix);

// Each glyph's window rectangle: centred horizontally on the marker by its
// own ink, the set's common ink band centred vertically on it.
[[nodiscard]] std::vector<GlyphRect> glyph_rects(const GlyphSetData& set, metadata::Point marker);

// The quad of a rectangle in window pixels.
[[nodiscard]] renderer::QuadVertices rect_quad(const GlyphRect& rect, PixelSize window);

// The 48 bytes of the Fade uniform.
[[nodiscard]] std::array<float, 12> fade_uniform(const GlyphRect& from, const GlyphRect& to, float progress);

class GlyphRenderer final : public ElementRenderer {
public:
  // Fails with "GlyphRenderer requires Sprite transform with glyphs, got {}"
  // or "Marker '{}' of element '{}' was not resolved".
  [[nodiscard]] static std::expected<std::unique_ptr<GlyphRenderer>, std::string> create(
      const metadata::ClockElement& element);

  // Takes the pass's set of the prefix or builds it under the cache's lock.
  [[nodiscard]] std::expected<void, std::string> prepare(const ElementContext& context) override;
  bool upload(UploadContext& context) override;
  void update(const gpu::Queue& queue, const ClockTime& time) override;
  void render(const gpu::RenderPassEncoder& pass, const ClockTime& time) const override;
  // While a fade runs.
  [[nodiscard]] bool is_animating() const override { return fade_state_.has_value(); }
  // As often as the fade can change what is seen.
  [[nodiscard]] Clock::duration frame_interval() const override;

  [[nodiscard]] std::optional<uint32_t> current_glyph() const { return current_glyph_; }
  [[nodiscard]] const std::vector<GlyphRect>& rects() const { return rects_; }
  [[nodiscard]] const std::shared_ptr<const GlyphSet>& glyph_set() const { return set_; }

private:
  GlyphRenderer(metadata::ClockElement element, metadata::Sprite sprite, metadata::GlyphPlacement glyphs)
      : element_(std::move(element)), sprite_(std::move(sprite)), glyphs_(std::move(glyphs)) {}

  struct Pending {
    std::shared_ptr<const GlyphSetData> set;
    std::vector<GlyphRect> rects;
    PixelSize window_size;
  };
  struct FadeState {
    Clock::time_point start;
    uint32_t previous;
  };

  metadata::ClockElement element_;
  metadata::Sprite sprite_;
  metadata::GlyphPlacement glyphs_;
  std::optional<Pending> pending_;
  std::vector<GlyphRect> rects_;
  std::vector<gpu::Buffer> vertex_buffers_;
  std::optional<uint32_t> current_glyph_;
  std::optional<FadeState> fade_state_;
  std::shared_ptr<const GlyphSet> set_;
  gpu::RenderPipeline fade_pipeline_;
  gpu::Buffer fade_vertices_;
  gpu::Buffer fade_uniform_;
  gpu::BindGroup fade_bind_group_;
  PixelSize window_size_;
  Now now_ = system_now();
};

}  // namespace tickstone::clock
