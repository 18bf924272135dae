#pragma once

// SVG text to pixels: the whole drawing fitted into a pixel size, one group
// alone at its place in the drawing, or one glyph group cropped to its box
// and measured. Drawn by librsvg and cairo at 96 DPI into premultiplied RGBA.
//
// Faces never load anything outside themselves: external files and URLs in
// a drawing (images, `use`, style sheets) are refused by the rasteriser,
// which is given no base location; `data:` URLs are read.
//
// Drawing coordinates: the drawing spans its own width and height, the
// intrinsic size in pixels when `width` and `height` are given, else the
// `viewBox` size. Every box here is the logical box of the rasteriser
// (geometry without stroke width), in drawing coordinates.
//
// Faces are untrusted: librsvg can panic, run for ever or exhaust memory on
// hostile drawings. A face's drawing is therefore parsed and drawn in a child
// process of our own, under a memory limit, a processor-time limit and a
// deadline for every request; whatever happens there, these functions give
// an error value, and the next call gets a fresh child. Such failures read
// "The rasteriser crashed (signal 6, SIGABRT): {what it wrote last}",
// "The rasteriser ran out of memory (limit {} MiB): {...}",
// "Rasterising took longer than {} s and was stopped" (kRasterDeadline, or
// the caller's deadline), "The rasteriser was killed from outside (signal 9,
// SIGKILL)", and so on. A deadline covers the wait for a free child too
// (time_limits.h).
//
// Every function may be called from several threads at once; a RenderTree
// belongs to one thread at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tickstone/image/pixel_buffer.h"
#include "tickstone/svg/time_limits.h"

namespace tickstone::svg {

using image::PixelBuffer;

struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// An affine map of points: (x, y) goes to (a x + c y + e, b x + d y + f).
struct Transform {
  float a = 1;
  float b = 0;
  float c = 0;
  float d = 1;
  float e = 0;
  float f = 0;
};

class SystemFonts;
namespace detail {
struct TreeAccess;
}

// A parsed drawing.
class RenderTree {
public:
  RenderTree(RenderTree&&) noexcept;
  RenderTree& operator=(RenderTree&&) noexcept;
  ~RenderTree();

  // The drawing's size in drawing units.
  [[nodiscard]] float width() const;
  [[nodiscard]] float height() const;

  // Whether the drawing has an element with this id.
  [[nodiscard]] bool contains(std::string_view id) const;
  // Whether the element with this id is a group (an SVG `g`).
  [[nodiscard]] bool is_group(std::string_view id) const;
  // The box of the element with this id; none when it has no extent or the
  // id is unknown, or the rasteriser failed on it.
  [[nodiscard]] std::optional<Rect> bounding_box(std::string_view id) const;
  // The box of everything the drawing draws.
  [[nodiscard]] std::optional<Rect> bounding_box() const;
  // The box of the element with this id (of everything for none), none when
  // it has no extent or the id is unknown; the error says why the
  // rasteriser could not measure it.
  [[nodiscard]] std::expected<std::optional<Rect>, std::string> measure(std::optional<std::string_view> id) const;

  // Draws the whole drawing over what the buffer holds, each point of the
  // drawing taken to transform(point) in pixels. Fails with "Failed to
  // render SVG: {}".
  [[nodiscard]] std::expected<void, std::string> render(PixelBuffer& target, const Transform& transform) const;

  // What the module keeps of a parsed drawing; opaque outside it.
  struct State;

private:
  friend struct detail::TreeAccess;
  explicit RenderTree(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

// Parses a drawing. The error is the parser's text (callers put
// "Failed to parse SVG: " before it). A drawing with text ("<text" or
// "<tspan" in it, or a text element written with a prefix) gets the system
// fonts, loaded on first need.
// A shorter `deadline` suits a caller that must not wait long (the
// event-loop thread); the same goes for render_element. One Deadline passed
// to several calls covers them all.
[[nodiscard]] std::expected<RenderTree, std::string> parse_svg(std::string_view svg,
                                                               const Deadline& deadline = kRasterDeadline);

// The whole drawing fitted inside max_width × max_height, its origin at the
// top-left pixel. Fails with "Failed to parse SVG: {}" or "Failed to create
// pixmap".
[[nodiscard]] std::expected<PixelBuffer, std::string> render_svg(std::string_view svg, std::uint32_t max_width,
                                                                 std::uint32_t max_height);

// render_svg for the program's own drawings only (the loading indicator),
// never a face's: drawn in this process, without the child's limits, its
// deadline or its cost.
[[nodiscard]] std::expected<PixelBuffer, std::string> render_own_svg(std::string_view svg, std::uint32_t max_width,
                                                                     std::uint32_t max_height);

// The group with this id alone on a transparent buffer of the size
// render_svg gives, drawn where it lies in the drawing (ancestors' transforms
// and opacity included). Fails with "Element '{}' not found in SVG",
// "Element '{}' must be a group <g>" or "Element '{}' has no visible area".
[[nodiscard]] std::expected<PixelBuffer, std::string> render_element(
    const RenderTree& tree, std::string_view id, std::uint32_t max_width, std::uint32_t max_height,
    const Deadline& deadline = kRasterDeadline);

// A group drawn as render_element draws it, kept to the box of its ink.
struct ElementInk {
  PixelBuffer pixels;      // the pixels of `box`
  image::PixelBox box;     // covered_box_with_rim of the whole canvas
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
};

// Whether the caller takes in a picture of width × height pixels; asked
// before the pixels are allocated (a refused picture never enters the
// program). Its error becomes the drawing's.
using AdmitPicture = std::function<std::expected<void, std::string>(std::uint32_t width, std::uint32_t height)>;

// render_element, of which only covered_box_with_rim is kept: the rest of
// the canvas is transparent. Same failures, and `admit`'s.
[[nodiscard]] std::expected<ElementInk, std::string> render_element_ink(
    const RenderTree& tree, std::string_view id, std::uint32_t max_width, std::uint32_t max_height,
    const Deadline& deadline = kRasterDeadline, const AdmitPicture& admit = nullptr);

struct RenderedGlyph {
  PixelBuffer pixmap;  // the group cropped to its box, at the scale
  float left = 0;      // drawing coordinates of the buffer's top-left corner
  float top = 0;
  Rect ink;  // the pixels with alpha above 15, in drawing coordinates
};

// The group with this id drawn at `scale` pixels per drawing unit, its box's
// top-left corner at pixel (0, 0), with its ink measured. Fails with the
// messages of render_element, and `admit`'s.
[[nodiscard]] std::expected<RenderedGlyph, std::string> render_glyph(const RenderTree& tree, std::string_view id,
                                                                     float scale, const AdmitPicture& admit = nullptr);

// The rasteriser's font set, built once: all installed fonts, with the generic
// families serif, sans-serif, cursive, fantasy and monospace resolved to
// "Times New Roman", "Arial", "Comic Sans MS", "Impact" and "Courier New"
// or the installed fonts that stand in for them.
class SystemFonts {
public:
  explicit SystemFonts(std::size_t face_count) : face_count_(face_count) {}
  [[nodiscard]] std::size_t face_count() const { return face_count_; }

private:
  std::size_t face_count_;
};

// The rasteriser's font set, built by the first caller or the first drawing
// with text (logging "Loaded system fonts: {} faces" at Debug); callers at
// the same moment wait for it.
[[nodiscard]] std::shared_ptr<const SystemFonts> load_system_fonts_once();
// Whether the font set has been built.
[[nodiscard]] bool system_fonts_loaded();

// Starts the rasteriser's first child now, when none runs, so that the first
// drawing need not wait for it to start (it loads while the caller goes on).
void start_rasteriser();

// Ends the rasteriser's children for good, for the end of the program:
// drawings in progress fail at once, and so does every later one, with
// "Rasterising was stopped because the program is ending". No thread is then
// left inside librsvg while the libraries tear down.
void stop_rasteriser();

}  // namespace tickstone::svg
