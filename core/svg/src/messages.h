#pragma once

// Every message between the program (the client: raster.cpp through
// sandbox.cpp) and the rasteriser's server (raster_server.cpp), each defined
// once: its fields, how it is written, how it is read, and the limits both
// sides hold it to. A request is its kind's byte and its fields; its reply a
// status byte, then the fields of a successful reply or a Failure. Pictures
// travel as their size and then their pixels (protocol.h).
//
// The limits come from what a valid face can hold (xml::kMaxDocumentBytes,
// xml::kMaxNodes, xml::kMaxExpansionBytes), so that no valid face is refused
// on the wire; a reader checks every size against them, and against what its
// request allows, before it allocates, so that a misbehaving child cannot
// make the program hold more than it asked for. A picture the program keeps
// is asked of its caller (an AdmitPicture, the moving parts' budget) before
// its pixels are read.
//
//   request     fields                          fields of a successful reply
//   Parse       text                            tree, width, height, fonts, ids
//   Box         tree, id or none                box or none
//   RenderSvg   text, max width, max height     picture
//   Element     tree, id, max width, max height picture
//   ElementInk  tree, id, max width, max height canvas size, box, picture
//   Glyph       tree, id, scale                 box corner, ink, picture
//   Over        tree, transform, picture        picture
//   Fonts       -                               faces
//   Release     tree                            (no reply)

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol.h"
#include "tickstone/svg/raster.h"
#include "tickstone/xml/document.h"

namespace tickstone::svg::detail {

enum class Request : std::uint8_t { Parse = 1, Box, RenderSvg, Element, Glyph, Over, Fonts, Release, ElementInk };
enum class Status : std::uint8_t { Ok = 0, Failed = 1 };

// A drawing we send: a face, or a text made from one (its colours rewritten
// for a restyle, at most seven bytes "#rrggbb" where the face wrote three;
// a number written into a part; a group wrapped around a part). Four times
// the face limit holds them all.
inline constexpr std::size_t kMaxDrawingBytes = 4 * xml::kMaxDocumentBytes;
// An element id is an attribute value of a drawing, no longer than the
// drawing's text and what its entities may add.
inline constexpr std::size_t kMaxIdBytes = kMaxDrawingBytes + xml::kMaxExpansionBytes;
// A drawing's ids: at most one per node of the document; together they are
// never longer than the drawing's text and what its entities may add, which
// the reader of a Parse reply holds them to.
inline constexpr std::size_t kMaxIds = xml::kMaxNodes;
// An error text: librsvg's are a line, ours name an element; a longer one
// (an error about a very long id) is cut here by the server.
inline constexpr std::size_t kMaxErrorBytes = std::size_t{64} << 10;

// ---- Requests: written by the client, read by the server.

struct ParseRequest {
  static constexpr Request kKind = Request::Parse;
  std::string text;
  void encode(Writer& out) const;
  [[nodiscard]] static bool decode(Source& in, ParseRequest& message);
};

struct BoxRequest {
  static constexpr Request kKind = Request::Box;
  std::uint32_t tree = 0;
  std::optional<std::string> id;  // none for the whole drawing
  void encode(Writer& out) const;
  [[nodiscard]] static bool decode(Source& in, BoxRequest& message);
};

struct RenderSvgRequest {
  static constexpr Request kKind = Request::RenderSvg;
  std::string text;
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  void encode(Writer& out) const;
  [[nodiscard]] static bool decode(Source& in, RenderSvgRequest& message);
};

// Element and ElementInk: one group of a parsed drawing on the canvas the
// drawing fits into max width × max height.
struct ElementRequest {
  Request kind = Request::Element;
  std::uint32_t tree = 0;
  std::string id;
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  void encode(Writer& out) const;
  [[nodiscard]] static bool decode(Source& in, ElementRequest& message);
};

struct GlyphRequest {
  static constexpr Request kKind = Request::Glyph;
  std::uint32_t tree = 0;
  std::string id;
  float scale = 1;
  void encode(Writer& out) const;
  [[nodiscard]] static bool decode(Source& in, GlyphRequest& message);
};

// The picture goes with the request, so the sandbox can send it in one piece.
struct OverRequest {
  static constexpr Request kKind = Request::Over;
  std::uint32_t tree = 0;
  Transform transform;
  std::optional<PixelBuffer> target;  // the server's; the client encodes its own buffer
  void encode(Writer& out, const PixelBuffer& picture) const;
  [[nodiscard]] static bool decode(Source& in, OverRequest& message);
};

struct ReleaseRequest {
  static constexpr Request kKind = Request::Release;
  std::uint32_t tree = 0;
  void encode(Writer& out) const;
  [[nodiscard]] static bool decode(Source& in, ReleaseRequest& message);
};

// Fonts has no fields: its kind alone.
void encode_fonts_request(Writer& out);

// ---- Replies: written by the server, read by the client. A reader gives
// false when what came is not a reply of ours.

// The status and text of a failed request.
void encode_failure(Writer& out, std::string_view message);
[[nodiscard]] bool decode_failure_text(Source& in, std::string& message);

struct ParseReply {
  std::uint32_t tree = 0;
  float width = 0;
  float height = 0;
  std::uint64_t fonts = 0;  // the font set's faces, 0 when the drawing has no text
  std::vector<std::pair<std::string, bool>> ids;  // with whether each is a group
  void encode(Writer& out) const;
  // `text_bytes` is the size of the drawing sent: its ids together are no
  // longer than that and xml::kMaxExpansionBytes.
  [[nodiscard]] static bool decode(Source& in, ParseReply& message, std::size_t text_bytes);
};

struct BoxReply {
  std::optional<Rect> box;
  void encode(Writer& out) const;
  [[nodiscard]] static bool decode(Source& in, BoxReply& message);
};

struct FontsReply {
  std::uint64_t faces = 0;
  void encode(Writer& out) const;
  [[nodiscard]] static bool decode(Source& in, FontsReply& message);
};

struct ElementInkReply {
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  image::PixelBox box{};
  void encode(Writer& out) const;
  // Also false for a canvas other than `canvas_width` × `canvas_height` or a
  // box that is not inside it.
  [[nodiscard]] static bool decode(Source& in, ElementInkReply& message, std::uint32_t canvas_width,
                                   std::uint32_t canvas_height);
};

struct GlyphReply {
  float left = 0;
  float top = 0;
  Rect ink;
  void encode(Writer& out) const;
  [[nodiscard]] static bool decode(Source& in, GlyphReply& message);
};

// The picture that ends a reply (after its other fields), as the reader
// takes it: of at most `max_width` × `max_height` pixels (exactly, where
// `exact`), and asked of `admit`, when given, before its pixels are
// allocated. A refused picture is read past, so that the child's next reply
// starts where it should; `admitted` then holds the refusal.
struct PictureLimit {
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;
  bool exact = false;
  const AdmitPicture* admit = nullptr;
};

struct PictureReply {
  std::optional<PixelBuffer> pixels;
  std::expected<void, std::string> admitted;
  [[nodiscard]] static bool decode(Source& in, PictureReply& message, const PictureLimit& limit);
};

}  // namespace tickstone::svg::detail
