/*
 * Carries out the public rendering calls by sending requests to a Sandbox, whose child does the
 * drawing. Parsing leaves the tree with the child and gives a RenderTree that holds its number,
 * size and ids; later calls on it go to the same sandbox, until its State is destroyed and
 * releases the tree. A call checks what it can here, encodes a request, and passes Sandbox::call a
 * lambda that decodes the reply into locals, which may be used only once the call has succeeded.
 * The font set is shared by the whole process and noted from the first reply that reports it.
 */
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
using detail::PictureLimit;
using detail::PictureReply;
using detail::Sandbox;
using detail::Source;
using detail::TreeRef;
using detail::Writer;

const log::Target kLog("tickstone_core::svg::raster");

// The font set as the rasteriser reported it, once.
std::once_flag g_fonts_once;
std::shared_ptr<const SystemFonts> g_fonts;  // written once under g_fonts_once
std::atomic<bool> g_fonts_loaded = false;

// Only the first count is kept; a different one in a later reply changes nothing.
void note_fonts(std::uint64_t count) {
  std::call_once(g_fonts_once, [count] {
    g_fonts = std::make_shared<const SystemFonts>(static_cast<std::size_t>(count));
    // Set after g_fonts is written: a thread that reads true here must also see the finished
    // pointer, which the atomic's default ordering guarantees.
    g_fonts_loaded = true;
    kLog.debug("Loaded system fonts: {} faces", count);
  });
}

// A text the rasteriser would refuse, refused before it is sent.
std::expected<void, std::string> check_size(std::string_view svg) {
  if (svg.size() <= detail::kMaxDrawingBytes) return {};
  return std::unexpected(fmt::format("The drawing is too large to rasterise: {} bytes, the limit is {} bytes",
                                     svg.size(), detail::kMaxDrawingBytes));
}

// The drawing's failure as the public functions give it: the child's own
// text, or what became of the child, which says nothing of the element.
std::string element_failure(const CallFailure& failure, std::string_view id) {
  if (!failure.child_lost) return failure.message;
  return fmt::format("Element '{}' could not be drawn: {}", id, failure.message);
}

// "Failed to render SVG: " before what became of the child.
std::string render_failure(const CallFailure& failure) {
  if (failure.child_lost) return fmt::format("Failed to render SVG: {}", failure.message);
  return failure.message;
}

// Serves the requests whose encode takes only a Writer; an OverRequest also needs the picture, so
// render encodes it by hand.
template <typename Message>
Writer encoded(const Message& message) {
  Writer request;
  message.encode(request);
  return request;
}

}  // namespace

// Owns one parsed tree in the child. It cannot be copied, because each State releases its tree on
// destruction and a copy would release the same one again.
struct RenderTree::State {
  // Null until parse_with has succeeded, so that a State dropped after a failed parse releases
  // nothing.
  Sandbox* sandbox = nullptr;
  TreeRef ref;
  float width = 0;
  float height = 0;
  // Each id with whether it is a group, kept from the parse so that contains and is_group need no
  // call to the child.
  detail::IdTable ids;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (sandbox != nullptr) sandbox->release(ref);
  }
};

namespace detail {

// The free functions below go through this to build a RenderTree from a State and to read the
// State of an existing one.
struct TreeAccess {
  static RenderTree make(std::unique_ptr<RenderTree::State> state) { return RenderTree(std::move(state)); }
  static const RenderTree::State& state(const RenderTree& tree) { return *tree.state_; }
};

}  // namespace detail

RenderTree::RenderTree(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete State to
// destroy it. A moved-from tree has no State: it may only be destroyed or assigned to, since the
// other methods dereference state_.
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
  // An unknown id is not an error: the result is a success that holds no box, and the child is not
  // asked.
  if (id && !contains(*id)) return std::nullopt;
  const Writer request = encoded(detail::BoxRequest{state_->ref.tree, id ? std::optional<std::string>(*id) : std::nullopt});
  detail::BoxReply reply;
  auto done = state_->sandbox->call(&state_->ref, request,
                                    [&](Source& in) { return detail::BoxReply::decode(in, reply); });
  if (!done) return std::unexpected(std::move(done).error().message);
  return reply.box;
}

// A failed call and a missing box look the same to the caller here; measure tells them apart.
std::optional<Rect> RenderTree::bounding_box(std::string_view id) const { return measure(id).value_or(std::nullopt); }

std::optional<Rect> RenderTree::bounding_box() const { return measure(std::nullopt).value_or(std::nullopt); }

// Sends the target's pixels to the child and replaces them with the picture that comes back. On
// failure the target keeps its old pixels.
std::expected<void, std::string> RenderTree::render(PixelBuffer& target, const Transform& transform) const {
  // The picture goes with the request, which the sandbox sends in one piece.
  Writer request;
  detail::OverRequest{state_->ref.tree, transform, std::nullopt}.encode(request, target);
  PictureReply reply;
  // The reply must have exactly the target's size, so the assignment below cannot change the
  // dimensions of the caller's buffer.
  const PictureLimit limit{target.width(), target.height(), true};
  auto done = state_->sandbox->call(&state_->ref, request,
                                    [&](Source& in) { return PictureReply::decode(in, reply, limit); });
  if (!done) return std::unexpected(render_failure(done.error()));
  target = std::move(*reply.pixels);
  return {};
}

namespace {

std::expected<RenderTree, std::string> parse_with(Sandbox& sandbox, std::string_view svg, const Deadline& deadline) {
  if (auto checked = check_size(svg); !checked) return std::unexpected(checked.error());
  const Writer request = encoded(detail::ParseRequest{std::string(svg)});
  auto state = std::make_unique<RenderTree::State>();
  detail::ParseReply reply;
  // There is no tree yet, so the first argument is null where calls on a parsed tree pass its ref.
  // The decoder gets the size of the text sent, to hold the reply's ids to it.
  auto done = sandbox.call(
      nullptr, request, [&](Source& in) { return detail::ParseReply::decode(in, reply, svg.size()); }, &state->ref,
      deadline);
  if (!done) return std::unexpected(std::move(done).error().message);
  state->ref.tree = reply.tree;
  state->width = reply.width;
  state->height = reply.height;
  // Should the reply list an id twice, the later entry decides whether it is a group.
  for (auto& [id, group] : reply.ids) state->ids.insert_or_assign(std::move(id), group);
  // A count of 0 only says that the drawing has no text. Noting it would fix an empty font set for
  // the rest of the process, since note_fonts keeps the first count.
  if (reply.fonts > 0) {
    note_fonts(reply.fonts);
    sandbox.note_text();
  }
  // Set once the child is known to hold the tree; from here on the destructor releases it.
  state->sandbox = &sandbox;
  return detail::TreeAccess::make(std::move(state));
}

std::expected<PixelBuffer, std::string> render_with(Sandbox& sandbox, std::string_view svg, std::uint32_t max_width,
                                                    std::uint32_t max_height) {
  if (auto checked = check_size(svg); !checked) {
    return std::unexpected(fmt::format("Failed to parse SVG: {}", checked.error()));
  }
  const Writer request = encoded(detail::RenderSvgRequest{std::string(svg), max_width, max_height});
  PictureReply reply;
  // Only an upper bound: the drawing's own width and height are not known here, so the fitted size
  // cannot be worked out beforehand.
  const PictureLimit limit{max_width, max_height};
  auto done = sandbox.call(nullptr, request, [&](Source& in) { return PictureReply::decode(in, reply, limit); });
  if (!done) return std::unexpected(render_failure(done.error()));
  return std::move(*reply.pixels);
}

}  // namespace

std::expected<RenderTree, std::string> parse_svg(std::string_view svg, const Deadline& deadline) {
  return parse_with(Sandbox::faces(), svg, deadline);
}

std::expected<PixelBuffer, std::string> render_svg(std::string_view svg, std::uint32_t max_width,
                                                   std::uint32_t max_height) {
  return render_with(Sandbox::faces(), svg, max_width, max_height);
}

std::expected<PixelBuffer, std::string> render_own_svg(std::string_view svg, std::uint32_t max_width,
                                                       std::uint32_t max_height) {
  // Differs from render_svg only in the sandbox that gets the request.
  return render_with(Sandbox::own_art(), svg, max_width, max_height);
}

std::expected<PixelBuffer, std::string> render_element(const RenderTree& tree, std::string_view id,
                                                       std::uint32_t max_width, std::uint32_t max_height,
                                                       const Deadline& deadline) {
  const RenderTree::State& state = detail::TreeAccess::state(tree);
  // Tested against the ids kept from the parse, so a refused id costs no round trip.
  if (auto checked = detail::check_group(state.ids, id); !checked) return std::unexpected(checked.error());
  // The request carries the maximum size, not the fitted one; the fit computed here serves to
  // bound the picture in the reply.
  const detail::Fit fitted = detail::fit(state.width, state.height, max_width, max_height);
  const Writer request =
      encoded(detail::ElementRequest{detail::Request::Element, state.ref.tree, std::string(id), max_width, max_height});
  PictureReply reply;
  const PictureLimit limit{fitted.width, fitted.height};
  auto done = state.sandbox->call(
      &state.ref, request, [&](Source& in) { return PictureReply::decode(in, reply, limit); }, nullptr, deadline);
  if (!done) return std::unexpected(element_failure(done.error(), id));
  return std::move(*reply.pixels);
}

std::expected<ElementInk, std::string> render_element_ink(const RenderTree& tree, std::string_view id,
                                                         std::uint32_t max_width, std::uint32_t max_height,
                                                         const Deadline& deadline, const AdmitPicture& admit) {
  const RenderTree::State& state = detail::TreeAccess::state(tree);
  if (auto checked = detail::check_group(state.ids, id); !checked) return std::unexpected(checked.error());
  const detail::Fit fitted = detail::fit(state.width, state.height, max_width, max_height);
  const Writer request = encoded(
      detail::ElementRequest{detail::Request::ElementInk, state.ref.tree, std::string(id), max_width, max_height});
  detail::ElementInkReply ink;
  PictureReply reply;
  auto done = state.sandbox->call(
      &state.ref, request,
      [&](Source& in) {
        // The canvas must equal the fit computed here and the box must lie inside it before the
        // box is used to size the picture.
        if (!detail::ElementInkReply::decode(in, ink, fitted.width, fitted.height)) return false;
        // The picture must fill the box exactly: one from 10, 20 to 50, 45 calls for 40 × 25
        // pixels. The caller's admit is asked before they are allocated.
        const PictureLimit limit{ink.box.right - ink.box.left, ink.box.bottom - ink.box.top, true, &admit};
        return PictureReply::decode(in, reply, limit);
      },
      nullptr, deadline);
  if (!done) return std::unexpected(element_failure(done.error(), id));
  // A refusal by admit is not a failed call, because the reply was still read to its end. It has
  // to be tested on its own, before the pixels are dereferenced.
  if (!reply.admitted) return std::unexpected(std::move(reply.admitted).error());
  return ElementInk{std::move(*reply.pixels), ink.box, ink.canvas_width, ink.canvas_height};
}

std::expected<RenderedGlyph, std::string> render_glyph(const RenderTree& tree, std::string_view id, float scale,
                                                       const AdmitPicture& admit) {
  const RenderTree::State& state = detail::TreeAccess::state(tree);
  if (auto checked = detail::check_group(state.ids, id); !checked) return std::unexpected(checked.error());
  const Writer request = encoded(detail::GlyphRequest{state.ref.tree, std::string(id), scale});
  detail::GlyphReply glyph;
  PictureReply reply;
  // A glyph is cut to its own box, which the drawing's canvas does not bound:
  // `admit` (the parts' budget) is what holds it.
  const PictureLimit limit{UINT32_MAX, UINT32_MAX, false, &admit};
  auto done = state.sandbox->call(&state.ref, request, [&](Source& in) {
    // The order is that of the wire: the corner and ink come before the picture, and if they
    // cannot be read no picture is tried.
    return detail::GlyphReply::decode(in, glyph) && PictureReply::decode(in, reply, limit);
  });
  if (!done) return std::unexpected(element_failure(done.error(), id));
  if (!reply.admitted) return std::unexpected(std::move(reply.admitted).error());
  return RenderedGlyph{std::move(*reply.pixels), glyph.left, glyph.top, glyph.ink};
}

std::shared_ptr<const SystemFonts> load_system_fonts_once() {
  // A parsed drawing with text may have noted the fonts already, and then no request is sent. Two
  // threads may both get past this test and both ask; note_fonts keeps one answer and both return
  // the same set.
  if (!g_fonts_loaded) {
    Writer request;
    detail::encode_fonts_request(request);
    detail::FontsReply reply;
    // A rasteriser that cannot say knows no faces this time; the next call asks again.
    if (!Sandbox::faces().call(nullptr, request, [&](Source& in) { return detail::FontsReply::decode(in, reply); })) {
      return std::make_shared<const SystemFonts>(0);
    }
    note_fonts(reply.faces);
  }
  // Read without a lock: this line is reached only after the flag was seen true or note_fonts
  // returned, and g_fonts is not written again after that.
  return g_fonts;
}

// Never asks the child: it turns true once a parse with text or load_system_fonts_once has noted a
// count.
bool system_fonts_loaded() { return g_fonts_loaded; }

// Starting and stopping act on Sandbox::faces() alone; Sandbox::own_art(), which render_own_svg
// uses, is not addressed by either.
void start_rasteriser() { Sandbox::faces().start(); }

void stop_rasteriser() { Sandbox::faces().stop(); }

}  // namespace tickstone::svg
