#include "tickstone/svg/raster.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "drawing.h"
#include "sandbox.h"
#include "tickstone/log/log.h"

namespace tickstone::svg {
namespace {

using detail::CallFailure;
using detail::Request;
using detail::Sandbox;
using detail::Source;
using detail::TreeRef;
using detail::Writer;

const log::Target kLog("tickstone_core::svg::raster");

// The font set as the rasteriser reported it, once.
std::once_flag g_fonts_once;
std::shared_ptr<const SystemFonts> g_fonts;  // written once under g_fonts_once
std::atomic<bool> g_fonts_loaded = false;

void note_fonts(std::uint64_t count) {
  std::call_once(g_fonts_once, [count] {
    g_fonts = std::make_shared<const SystemFonts>(static_cast<std::size_t>(count));
    g_fonts_loaded = true;
    kLog.debug("Loaded system fonts: {} faces", count);
  });
}

// A text the rasteriser would refuse, refused before it is sent.
std::expected<void, std::string> check_size(std::string_view svg) {
  if (svg.size() <= detail::kMaxTextBytes) return {};
  return std::unexpected(fmt::format("The drawing is too large to rasterise: {} bytes, the limit is {} bytes",
                                     svg.size(), detail::kMaxTextBytes));
}

// The drawing's failure as the public functions give it: the worker's own
// text, or what became of the worker, which says nothing of the element.
std::string element_failure(const CallFailure& failure, std::string_view id) {
  if (!failure.worker_lost) return failure.message;
  return fmt::format("Element '{}' could not be drawn: {}", id, failure.message);
}

}  // namespace

struct RenderTree::State {
  Sandbox* sandbox = nullptr;
  TreeRef ref;
  float width = 0;
  float height = 0;
  detail::IdTable ids;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (sandbox != nullptr) sandbox->release(ref);
  }
};

namespace detail {

struct TreeAccess {
  static RenderTree make(std::unique_ptr<RenderTree::State> state) { return RenderTree(std::move(state)); }
  static const RenderTree::State& state(const RenderTree& tree) { return *tree.state_; }
};

}  // namespace detail

RenderTree::RenderTree(std::unique_ptr<State> state) : state_(std::move(state)) {}
RenderTree::RenderTree(RenderTree&&) noexcept = default;
RenderTree& RenderTree::operator=(RenderTree&&) noexcept = default;
RenderTree::~RenderTree() = default;

float RenderTree::width() const { return state_->width; }
float RenderTree::height() const { return state_->height; }

bool RenderTree::contains(std::string_view id) const { return state_->ids.contains(std::string(id)); }

bool RenderTree::is_group(std::string_view id) const {
  const auto found = state_->ids.find(std::string(id));
  return found != state_->ids.end() && found->second;
}

std::expected<std::optional<Rect>, std::string> RenderTree::measure(std::optional<std::string_view> id) const {
  if (id && !contains(*id)) return std::nullopt;
  Writer request;
  request.request(Request::Box).u32(state_->ref.tree).u8(id ? 1 : 0).text(id.value_or(""));
  std::optional<Rect> box;
  auto done = state_->sandbox->call(&state_->ref, request, [&](Source& in) {
    std::uint8_t found = 0;
    Rect rect;
    if (!read_u8(in, found) || !read_f32(in, rect.left) || !read_f32(in, rect.top) || !read_f32(in, rect.right) ||
        !read_f32(in, rect.bottom)) {
      return false;
    }
    if (found != 0) box = rect;
    return true;
  });
  if (!done) return std::unexpected(std::move(done).error().message);
  return box;
}

std::optional<Rect> RenderTree::bounding_box(std::string_view id) const { return measure(id).value_or(std::nullopt); }

std::optional<Rect> RenderTree::bounding_box() const { return measure(std::nullopt).value_or(std::nullopt); }

std::expected<void, std::string> RenderTree::render(PixelBuffer& target, const Transform& transform) const {
  Writer request;
  request.request(Request::Over).u32(state_->ref.tree);
  request.f32(transform.a).f32(transform.b).f32(transform.c).f32(transform.d).f32(transform.e).f32(transform.f);
  request.u32(target.width()).u32(target.height());
  // The picture goes with the request; the sandbox sends the request's bytes
  // in one piece, so the pixels are appended to it here.
  Writer with_pixels = request;
  with_pixels.raw(target.data());
  auto done = state_->sandbox->call(&state_->ref, with_pixels, [&](Source& in) {
    std::optional<PixelBuffer> drawn;
    if (!read_pixels(in, drawn, target.width(), target.height())) return false;
    if (drawn->width() != target.width() || drawn->height() != target.height()) return false;
    target = std::move(*drawn);
    return true;
  });
  if (!done) {
    const CallFailure& failure = done.error();
    if (failure.worker_lost) return std::unexpected(fmt::format("Failed to render SVG: {}", failure.message));
    return std::unexpected(failure.message);
  }
  return {};
}

namespace {

std::expected<RenderTree, std::string> parse_with(Sandbox& sandbox, std::string_view svg,
                                                  std::chrono::milliseconds deadline) {
  if (auto checked = check_size(svg); !checked) return std::unexpected(checked.error());
  Writer request;
  request.request(Request::Parse).text(svg);
  auto state = std::make_unique<RenderTree::State>();
  auto done = sandbox.call(
      nullptr, request,
      [&](Source& in) {
        std::uint64_t fonts = 0;
        std::uint32_t count = 0;
        if (!read_u32(in, state->ref.tree) || !read_f32(in, state->width) || !read_f32(in, state->height) ||
            !read_u64(in, fonts) || !read_u32(in, count) || count > detail::kMaxIds) {
          return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
          std::string id;
          std::uint8_t group = 0;
          if (!read_text(in, id, detail::kMaxShortText) || !read_u8(in, group)) return false;
          state->ids.insert_or_assign(std::move(id), group != 0);
        }
        if (fonts > 0) note_fonts(fonts);
        return true;
      },
      &state->ref, deadline);
  if (!done) return std::unexpected(std::move(done).error().message);
  state->sandbox = &sandbox;
  return detail::TreeAccess::make(std::move(state));
}

std::expected<PixelBuffer, std::string> render_with(Sandbox& sandbox, std::string_view svg, std::uint32_t max_width,
                                                    std::uint32_t max_height) {
  if (auto checked = check_size(svg); !checked) {
    return std::unexpected(fmt::format("Failed to parse SVG: {}", checked.error()));
  }
  Writer request;
  request.request(Request::RenderSvg).text(svg).u32(max_width).u32(max_height);
  std::optional<PixelBuffer> pixels;
  auto done = sandbox.call(nullptr, request, [&](Source& in) { return read_pixels(in, pixels, max_width, max_height); });
  if (!done) {
    const CallFailure& failure = done.error();
    if (failure.worker_lost) return std::unexpected(fmt::format("Failed to render SVG: {}", failure.message));
    return std::unexpected(failure.message);
  }
  return std::move(*pixels);
}

}  // namespace

std::expected<RenderTree, std::string> parse_svg(std::string_view svg, std::chrono::milliseconds deadline) {
  return parse_with(Sandbox::faces(), svg, deadline);
}

std::expected<PixelBuffer, std::string> render_svg(std::string_view svg, std::uint32_t max_width,
                                                   std::uint32_t max_height) {
  return render_with(Sandbox::faces(), svg, max_width, max_height);
}

std::expected<PixelBuffer, std::string> render_own_svg(std::string_view svg, std::uint32_t max_width,
                                                       std::uint32_t max_height) {
  return render_with(Sandbox::own_art(), svg, max_width, max_height);
}

std::expected<PixelBuffer, std::string> render_element(const RenderTree& tree, std::string_view id,
                                                       std::uint32_t max_width, std::uint32_t max_height,
                                                       std::chrono::milliseconds deadline) {
  const RenderTree::State& state = detail::TreeAccess::state(tree);
  if (auto checked = detail::check_group(state.ids, id); !checked) return std::unexpected(checked.error());
  const detail::Fit fitted = detail::fit(state.width, state.height, max_width, max_height);
  Writer request;
  request.request(Request::Element).u32(state.ref.tree).text(id).u32(max_width).u32(max_height);
  std::optional<PixelBuffer> pixels;
  auto done = state.sandbox->call(
      &state.ref, request, [&](Source& in) { return read_pixels(in, pixels, fitted.width, fitted.height); }, nullptr,
      deadline);
  if (!done) return std::unexpected(element_failure(done.error(), id));
  return std::move(*pixels);
}

std::expected<ElementInk, std::string> render_element_ink(const RenderTree& tree, std::string_view id,
                                                         std::uint32_t max_width, std::uint32_t max_height,
                                                         std::chrono::milliseconds deadline,
                                                         const AdmitPicture& admit) {
  const RenderTree::State& state = detail::TreeAccess::state(tree);
  if (auto checked = detail::check_group(state.ids, id); !checked) return std::unexpected(checked.error());
  const detail::Fit fitted = detail::fit(state.width, state.height, max_width, max_height);
  Writer request;
  request.request(Request::ElementInk).u32(state.ref.tree).text(id).u32(max_width).u32(max_height);
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  image::PixelBox box{};
  std::optional<PixelBuffer> pixels;
  std::expected<void, std::string> admitted;
  auto done = state.sandbox->call(
      &state.ref, request,
      [&](Source& in) {
        if (!read_u32(in, canvas_width) || !read_u32(in, canvas_height) || !read_u32(in, box.left) ||
            !read_u32(in, box.top) || !read_u32(in, box.right) || !read_u32(in, box.bottom)) {
          return false;
        }
        // A box that is not inside the canvas it names is not a reply of ours.
        if (canvas_width != fitted.width || canvas_height != fitted.height || box.left >= box.right ||
            box.top >= box.bottom || box.right > canvas_width || box.bottom > canvas_height) {
          return false;
        }
        const std::uint32_t width = box.right - box.left;
        const std::uint32_t height = box.bottom - box.top;
        if (admit) admitted = admit(width, height);
        // A refused picture is read past, so that the child's next reply
        // starts where it should.
        if (!admitted) return skip_pixels(in, width, height);
        if (!read_pixels(in, pixels, width, height)) return false;
        return pixels->width() == width && pixels->height() == height;
      },
      nullptr, deadline);
  if (!done) return std::unexpected(element_failure(done.error(), id));
  if (!admitted) return std::unexpected(std::move(admitted).error());
  return ElementInk{std::move(*pixels), box, canvas_width, canvas_height};
}

std::expected<RenderedGlyph, std::string> render_glyph(const RenderTree& tree, std::string_view id, float scale) {
  const RenderTree::State& state = detail::TreeAccess::state(tree);
  if (auto checked = detail::check_group(state.ids, id); !checked) return std::unexpected(checked.error());
  Writer request;
  request.request(Request::Glyph).u32(state.ref.tree).text(id).f32(scale);
  float left = 0;
  float top = 0;
  Rect ink;
  std::optional<PixelBuffer> pixels;
  auto done = state.sandbox->call(&state.ref, request, [&](Source& in) {
    return read_f32(in, left) && read_f32(in, top) && read_f32(in, ink.left) && read_f32(in, ink.top) &&
           read_f32(in, ink.right) && read_f32(in, ink.bottom) && read_pixels(in, pixels);
  });
  if (!done) return std::unexpected(element_failure(done.error(), id));
  return RenderedGlyph{std::move(*pixels), left, top, ink};
}

std::shared_ptr<const SystemFonts> load_system_fonts_once() {
  if (!g_fonts_loaded) {
    Writer request;
    request.request(Request::Fonts);
    std::uint64_t count = 0;
    // A rasteriser that cannot say knows no faces this time; the next call asks again.
    if (!Sandbox::faces().call(nullptr, request, [&](Source& in) { return read_u64(in, count); })) {
      return std::make_shared<const SystemFonts>(0);
    }
    note_fonts(count);
  }
  return g_fonts;
}

bool system_fonts_loaded() { return g_fonts_loaded; }

void start_rasteriser() { Sandbox::faces().start(); }

void stop_rasteriser() { Sandbox::faces().stop(); }

}  // namespace tickstone::svg
