/*
 * Shows a part that turns with the time: its picture is drawn once into a texture, and each later
 * frame changes just the angle in a small uniform. create() accepts an element with a Rotate
 * transform, prepare() draws the picture on the CPU, upload() brings it to the GPU over one or
 * more calls, and update() followed by render() puts it on screen. What prepare() makes waits in
 * pending_ until upload() has finished, so an earlier texture, pivot and aspect stay in use
 * together until then.
 */
#include "tickstone/clock/hand.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <spdlog/fmt/fmt.h>

#include "tickstone/metadata/diagnostic.h"

namespace tickstone::clock {

// The order of these 24 floats (96 bytes) is a contract with the shader: a 4x4 matrix, then pivot,
// aspect and a filler, then the kept area as left, top, width and height. At 90 degrees `a` is
// -pi/2, c is about 0 and s is -1, so the matrix starts 0, 1, 0, 0, -1, 0, 0, 0.
std::array<float, 24> transform_uniform(float angle_degrees, float pivot_x, float pivot_y, float aspect,
                                        const QuadArea& kept) {
  // Minus the angle in radians: turning the sampling coordinates back turns
  // the picture forward, clockwise on a screen whose y grows downwards.
  const float a = angle_degrees * -0.017453292f;
  const float c = std::cos(a);
  const float s = std::sin(a);
  return {c, -s, 0, 0,  //
          s, c, 0, 0,   //
          0, 0, 1, 0,   //
          0, 0, 0, 1,   //
          pivot_x, pivot_y, aspect, 0,  //
          kept.left, kept.top, kept.right - kept.left, kept.bottom - kept.top};
}

// Box around `ink` after the turn, in fractions of the quad. A hand at {0.45, 0.1, 0.55, 0.5} with
// pivot (0.5, 0.5), aspect 1 and 90 degrees gives {0.5, 0.45, 0.9, 0.55}: it has gone from twelve
// o'clock to three.
QuadArea turned_area(const QuadArea& ink, std::array<float, 2> pivot, float aspect, float angle_degrees) {
  // The shader samples at the pivot plus the offset turned back by the
  // angle; a pixel of the part therefore shows at its offset turned forward.
  // Whatever the shader makes of a turn that is not a number, it stays on the quad.
  if (!std::isfinite(angle_degrees)) return {0, 0, 1, 1};
  const double radians = double{angle_degrees} * std::numbers::pi / 180.0;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double corners[4][2] = {{ink.left, ink.top}, {ink.right, ink.top}, {ink.right, ink.bottom},
                                {ink.left, ink.bottom}};
  // Starting from the opposite edges gives an empty area for a box wholly outside: u from 1.2 to
  // 1.5 ends as left 1 and, after the cut, right 1.
  double left = 1, top = 1, right = 0, bottom = 0;
  for (const auto& corner : corners) {
    // The aspect puts x in the same unit as y, the quad's height. Without it a turn on a quad that
    // is not square would skew the box; the division in u undoes it.
    const double x = (corner[0] - pivot[0]) * aspect;
    const double y = corner[1] - pivot[1];
    const double u = (c * x - s * y) / aspect + pivot[0];
    const double v = s * x + c * y + pivot[1];
    left = std::min(left, u);
    right = std::max(right, u);
    top = std::min(top, v);
    bottom = std::max(bottom, v);
  }
  const auto cut = [](double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); };
  return {cut(left), cut(top), cut(right), cut(bottom)};
}

std::expected<std::unique_ptr<HandRenderer>, std::string> HandRenderer::create(
    const metadata::ClockElement& element) {
  const auto* rotate = std::get_if<metadata::Rotate>(&element.transform);
  if (rotate == nullptr) {
    return std::unexpected(
        fmt::format("HandRenderer requires Rotate transform, got {}", metadata::diagnostic(element.transform)));
  }
  return std::unique_ptr<HandRenderer>(new HandRenderer(element, *rotate));
}

std::expected<void, std::string> HandRenderer::prepare(const ElementContext& context) {
  auto picture =
      render_part(context.tree, element_.id, context.pixel_size, reserve_from(context.memory, element_.id));
  if (!picture) return std::unexpected(picture.error());
  std::array<float, 2> pivot{0.5f, 0.5f};
  // The centre is in drawing units and becomes a fraction of the drawing: 100 in a drawing 200
  // wide gives 0.5. Without a centre the part turns about the middle.
  if (rotate_.center) pivot = {rotate_.center->x / context.tree.width(), rotate_.center->y / context.tree.height()};
  const float aspect = static_cast<float>(picture->canvas.width) / static_cast<float>(picture->canvas.height);
  renderer::TextureFill fill(std::make_shared<const image::PixelBuffer>(std::move(picture->pixels)),
                             element_.id + " Texture");
  // The pixels have already moved into `fill`; the picture still carries its box, canvas size and
  // memory reservation, which upload() needs.
  pending_.emplace(Pending{std::move(*picture), std::move(fill), pivot, aspect});
  return {};
}

bool HandRenderer::upload(UploadContext& context) {
  if (!pending_) return true;
  // While the fill is incomplete pending_ stays, and the next call goes on with the same fill.
  if (!context.write(pending_->fill)) return false;
  texture_ = pending_->fill.finish(context.device);
  using renderer::kTransformUniformSize;
  transform_buffer_ = gpu::create_buffer(context.device, element_.id + " Transform Buffer",
                                         WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst, kTransformUniformSize);
  const std::array<WGPUBindGroupEntry, 1> entries{
      gpu::buffer_group_entry(0, transform_buffer_, 0, kTransformUniformSize)};
  transform_bind_group_ = gpu::create_bind_group(context.device, element_.id + " Transform Bind Group",
                                                 context.pipelines->transform_layout, entries);
  pivot_ = pending_->pivot;
  aspect_ = pending_->aspect;
  kept_ = canvas_area(pending_->picture);
  // Taking over the new reservation gives back the bytes held for the picture that was just
  // replaced.
  memory_ = std::move(pending_->picture.memory);
  pending_.reset();
  return true;
}

void HandRenderer::update(const gpu::Queue& queue, const ClockTime& time) {
  if (!transform_buffer_) return;
  // Kept in angle_ so that frame_area() answers for the angle last sent to the shader.
  angle_ = rotate_.angle_expr.evaluate_number(time);
  const auto uniform = transform_uniform(angle_, pivot_[0], pivot_[1], aspect_, kept_.value_or(QuadArea{0, 0, 1, 1}));
  wgpuQueueWriteBuffer(queue.get(), transform_buffer_.get(), 0, uniform.data(), sizeof(uniform));
}

// Sets just the two bind groups; the caller must already have set the pipeline and the quad's
// vertex and index buffers on the pass.
void HandRenderer::render(const gpu::RenderPassEncoder& pass, const ClockTime&) const {
  if (!texture_ || !transform_bind_group_) return;
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture_->bind_group.get(), 0, nullptr);
  // The transform layout declares a dynamic offset, so one must be given.
  const uint32_t offset = 0;
  wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, transform_bind_group_.get(), 1, &offset);
  wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
}

// Empty until the first upload has finished, since kept_ is set there.
std::optional<QuadArea> HandRenderer::frame_area() const {
  if (!kept_) return std::nullopt;
  return turned_area(*kept_, pivot_, aspect_, angle_);
}

}  // namespace tickstone::clock
