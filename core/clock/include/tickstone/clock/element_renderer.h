#pragma once

// What every moving part of a face shares: the ElementRenderer interface, the
// context of one preparation pass, the pass's glyph-set cache and the count
// of a prefix's numbered ids.
//
// Preparing a part has two halves, because textures written from a worker
// thread are lost on this GPU layer (see tickstone/gpu/gpu.h): `prepare` runs
// on any thread and only rasterises (pixel buffers, sizes, pivots), keeping
// the result pending inside the renderer; `upload` runs on the event-loop
// thread and turns the pending data into GPU objects, replacing the old ones.
// A list made on a worker therefore crosses to the event-loop thread holding
// plain data only, and upload_element_renderers is the one place where a
// prepared list gets its GPU objects. Writing pictures into textures takes
// that thread for a while when they are large, so an upload may be done in
// steps, each writing about as many bytes as the context allows.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/clock/part_memory.h"
#include "tickstone/formula/clock_time.h"
#include "tickstone/gpu/gpu.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/renderer/texture.h"
#include "tickstone/svg/raster.h"
#include "tickstone/window/render_window.h"

namespace tickstone::clock {

using formula::ClockTime;
using window::PixelSize;

using Clock = std::chrono::steady_clock;
// How often anything that animates asks for a frame at most.
inline constexpr std::chrono::milliseconds kAnimationPeriod{16};
// Where the renderers read the time for fades; tests set their own.
using Now = std::function<Clock::time_point()>;
[[nodiscard]] Now system_now();

struct GlyphSetData;
struct GlyphSet;
struct GlyphSetUpload;

// The glyph sets rasterised in one preparation pass, by prefix, shared by the
// glyph renderers of the pass. A builder that fails by an exception leaves
// the cache poisoned.
class GlyphSetCache {
public:
  class Lock {
  public:
    explicit Lock(GlyphSetCache& cache);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    std::map<std::string, std::shared_ptr<const GlyphSetData>, std::less<>>& sets() { return cache_.sets_; }

  private:
    GlyphSetCache& cache_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // Fails with "Glyph set cache is poisoned".
  [[nodiscard]] std::expected<std::unique_ptr<Lock>, std::string> lock();

private:
  std::mutex mutex_;
  bool poisoned_ = false;
  std::map<std::string, std::shared_ptr<const GlyphSetData>, std::less<>> sets_;
};

// What `prepare` gets for one pass; borrowed.
struct ElementContext {
  // The face's whole drawing as recoloured for the current look.
  std::string_view dynamic_svg;
  // The render tree of that text, with the drawing's size in user units.
  const svg::RenderTree& tree;
  GlyphSetCache& glyph_sets;
  PixelSize window_size;  // the surface size
  PixelSize pixel_size;   // the box the clock is fitted into
  PixelSize drawn_size;   // the drawing fitted into the pixel size
  // What the pass's parts may keep; each reserves before it keeps a picture.
  PartMemory& memory;
};

// What `upload` gets on the event-loop thread for one prepared list, kept
// for every step of its upload.
struct UploadContext {
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<const renderer::Pipelines> pipelines;
  Now now = system_now();
  // GPU glyph sets made (or being made) in this upload, so renderers that
  // share a pass's set share its textures too.
  std::map<std::shared_ptr<const GlyphSetData>, std::shared_ptr<GlyphSetUpload>> glyph_sets;
  // Bytes of pixels the current step may still write into textures, and
  // what a whole step may.
  renderer::UploadAllowance allowance = renderer::kUnlimitedUpload;
  renderer::UploadAllowance step = renderer::kUnlimitedUpload;

  // Writes what this step may of `fill` (renderer::TextureFill::write).
  bool write(renderer::TextureFill& fill) { return fill.write(device, queue, allowance, step); }
};

// A part of the drawn-clock quad in its texture coordinates: 0 to 1 from the
// left and from the top.
using QuadArea = svg::Rect;

class ElementRenderer {
public:
  virtual ~ElementRenderer() = default;

  // Rasterises the part for the sizes in the context (any thread). On
  // failure the renderer keeps what it had.
  [[nodiscard]] virtual std::expected<void, std::string> prepare(const ElementContext& context) = 0;
  // Makes the GPU objects of what `prepare` made (event-loop thread),
  // writing pictures while the context's allowance lasts (a picture's first
  // rows are written even when it is spent); they replace the old objects
  // once everything is made. True once nothing is pending.
  virtual bool upload(UploadContext& context) = 0;
  // Evaluates the part's formula for the frame and writes what changed.
  virtual void update(const gpu::Queue& queue, const ClockTime& time) = 0;
  // Records the part's draw into the open pass, where draw_scene has bound
  // the shared index buffer, the drawn-clock quad and the pipeline of
  // `pipeline_index`. Records nothing before the first upload.
  virtual void render(const gpu::RenderPassEncoder& pass, const ClockTime& time) const = 0;
  // Where on the drawn-clock quad the next `render` can change pixels, when
  // the part knows it; draw_scene clips the draw to it. Nothing means
  // anywhere on the quad.
  [[nodiscard]] virtual std::optional<QuadArea> frame_area() const { return std::nullopt; }
  // True while the part needs frames faster than the clock's tick.
  [[nodiscard]] virtual bool is_animating() const { return false; }
  // How often it needs them meanwhile: at most every kAnimationPeriod.
  [[nodiscard]] virtual Clock::duration frame_interval() const { return kAnimationPeriod; }
  // 0 the Static Pipeline, 1 the Dynamic Pipeline.
  [[nodiscard]] virtual uint8_t pipeline_index() const { return renderer::kStaticPipeline; }
};

using ElementRenderers = std::vector<std::unique_ptr<ElementRenderer>>;

// Uploads the renderers of a prepared list in order while the context's
// allowance lasts; true once every one is uploaded.
bool upload_element_renderers(ElementRenderers& renderers, UploadContext& context);

// How many of prefix_0, prefix_1, ... exist, stopping at the first missing
// one: at least 1, at most 10.
[[nodiscard]] uint32_t count_numbered_ids(const svg::RenderTree& tree, std::string_view prefix);

// "{prefix}_{digit}".
[[nodiscard]] std::string numbered_id(std::string_view prefix, uint32_t digit);

// A formula value as an index or a shown number: truncated toward zero,
// negative values and NaN give 0, values beyond the range give 4294967295.
[[nodiscard]] uint32_t to_index(float value);

}  // namespace tickstone::clock
