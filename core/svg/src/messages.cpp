/*
 * Packs the rasteriser's requests and replies into a byte stream and unpacks them again. Request
 * encoders begin with a kind byte, reply encoders with an Ok status byte, and encode_failure with
 * the Failed one. The decoders start after that byte, so the caller must have read it already to
 * know which decoder to call. Fields carry no names or tags: an encoder and its decoder must keep
 * the same fields in the same order and width. A decoder returns false at the first read or check
 * that fails, and its message may then be partly filled.
 */
#include "messages.h"

#include <algorithm>

namespace tickstone::svg::detail {
namespace {

void write_kind(Writer& out, Request request) { out.u8(static_cast<std::uint8_t>(request)); }
void ok(Writer& out) { out.u8(static_cast<std::uint8_t>(Status::Ok)); }

void encode_rect(Writer& out, const Rect& rect) { out.f32(rect.left).f32(rect.top).f32(rect.right).f32(rect.bottom); }

bool decode_rect(Source& in, Rect& rect) {
  return read_f32(in, rect.left) && read_f32(in, rect.top) && read_f32(in, rect.right) && read_f32(in, rect.bottom);
}

}  // namespace

void ParseRequest::encode(Writer& out) const {
  write_kind(out, kKind);
  out.text(text);
}

bool ParseRequest::decode(Source& in, ParseRequest& message) { return read_text(in, message.text, kMaxDrawingBytes); }

void BoxRequest::encode(Writer& out) const {
  write_kind(out, kKind);
  // The flag byte keeps "no id" apart from an empty id, since both write an empty text.
  out.u32(tree).u8(id ? 1 : 0).text(id.value_or(""));
}

bool BoxRequest::decode(Source& in, BoxRequest& message) {
  std::uint8_t has_id = 0;
  std::string id;
  if (!read_u32(in, message.tree) || !read_u8(in, has_id) || !read_text(in, id, kMaxIdBytes)) return false;
  // The text has been read even when the flag is 0, because encode writes it in both cases;
  // otherwise its bytes would be left in the stream.
  if (has_id != 0) message.id = std::move(id);
  return true;
}

void RenderSvgRequest::encode(Writer& out) const {
  write_kind(out, kKind);
  out.text(text).u32(max_width).u32(max_height);
}

bool RenderSvgRequest::decode(Source& in, RenderSvgRequest& message) {
  return read_text(in, message.text, kMaxDrawingBytes) && read_u32(in, message.max_width) &&
         read_u32(in, message.max_height);
}

void ElementRequest::encode(Writer& out) const {
  // The kind comes from the object here, not from a constant of the type. Decoding does not set
  // it, so the receiver has to carry it over from the byte it read first.
  write_kind(out, this->kind);
  out.u32(tree).text(id).u32(max_width).u32(max_height);
}

bool ElementRequest::decode(Source& in, ElementRequest& message) {
  return read_u32(in, message.tree) && read_text(in, message.id, kMaxIdBytes) && read_u32(in, message.max_width) &&
         read_u32(in, message.max_height);
}

void GlyphRequest::encode(Writer& out) const {
  write_kind(out, kKind);
  out.u32(tree).text(id).f32(scale);
}

bool GlyphRequest::decode(Source& in, GlyphRequest& message) {
  return read_u32(in, message.tree) && read_text(in, message.id, kMaxIdBytes) && read_f32(in, message.scale);
}

void OverRequest::encode(Writer& out, const PixelBuffer& picture) const {
  write_kind(out, kKind);
  out.u32(tree);
  out.f32(transform.a).f32(transform.b).f32(transform.c).f32(transform.d).f32(transform.e).f32(transform.f);
  // The pixels go out raw, straight after the size, which the decoder needs first to know how many
  // bytes belong to them.
  out.u32(picture.width()).u32(picture.height()).raw(picture.data());
}

bool OverRequest::decode(Source& in, OverRequest& message) {
  Transform& t = message.transform;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  return read_u32(in, message.tree) && read_f32(in, t.a) && read_f32(in, t.b) && read_f32(in, t.c) &&
         read_f32(in, t.d) && read_f32(in, t.e) && read_f32(in, t.f) && read_picture_size(in, width, height) &&
         read_pixels(in, width, height, message.target);
}

void ReleaseRequest::encode(Writer& out) const {
  write_kind(out, kKind);
  out.u32(tree);
}

bool ReleaseRequest::decode(Source& in, ReleaseRequest& message) { return read_u32(in, message.tree); }

void encode_fonts_request(Writer& out) { write_kind(out, Request::Fonts); }

void encode_failure(Writer& out, std::string_view message) {
  // Cut to the same limit that decode_failure_text passes to its read, so that a long message
  // arrives shortened instead of being refused.
  out.u8(static_cast<std::uint8_t>(Status::Failed)).text(message.substr(0, kMaxErrorBytes));
}

bool decode_failure_text(Source& in, std::string& message) { return read_text(in, message, kMaxErrorBytes); }

void ParseReply::encode(Writer& out) const {
  ok(out);
  out.u32(tree).f32(width).f32(height).u64(fonts).u32(static_cast<std::uint32_t>(ids.size()));
  for (const auto& [id, group] : ids) out.text(id).u8(group ? 1 : 0);
}

bool ParseReply::decode(Source& in, ParseReply& message, std::size_t text_bytes) {
  std::uint32_t count = 0;
  // The count is checked before the reserve below, so a corrupt number cannot ask for a huge
  // allocation.
  if (!read_u32(in, message.tree) || !read_f32(in, message.width) || !read_f32(in, message.height) ||
      !read_u64(in, message.fonts) || !read_u32(in, count) || count > kMaxIds) {
    return false;
  }
  // The ids are attribute values of the text sent, which its entities may
  // have made longer than the text, by as much as the XML reader allows.
  std::size_t left = std::min(text_bytes, kMaxDrawingBytes) + xml::kMaxExpansionBytes;
  message.ids.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string id;
    std::uint8_t group = 0;
    // The budget is shared by all ids, not given to each: with 100 bytes left, an id of 30 leaves
    // 70 for the rest.
    if (!read_text(in, id, left) || !read_u8(in, group)) return false;
    left -= id.size();
    message.ids.emplace_back(std::move(id), group != 0);
  }
  return true;
}

void BoxReply::encode(Writer& out) const {
  ok(out);
  out.u8(box ? 1 : 0);
  // A rectangle is written even without a box, so the reply has one layout and decode can read it
  // before looking at the flag.
  encode_rect(out, box.value_or(Rect{}));
}

bool BoxReply::decode(Source& in, BoxReply& message) {
  std::uint8_t found = 0;
  Rect rect;
  if (!read_u8(in, found) || !decode_rect(in, rect)) return false;
  if (found != 0) message.box = rect;
  return true;
}

void FontsReply::encode(Writer& out) const {
  ok(out);
  out.u64(faces);
}

bool FontsReply::decode(Source& in, FontsReply& message) { return read_u64(in, message.faces); }

void ElementInkReply::encode(Writer& out) const {
  ok(out);
  out.u32(canvas_width).u32(canvas_height).u32(box.left).u32(box.top).u32(box.right).u32(box.bottom);
}

bool ElementInkReply::decode(Source& in, ElementInkReply& message, std::uint32_t canvas_width,
                             std::uint32_t canvas_height) {
  image::PixelBox& box = message.box;
  if (!read_u32(in, message.canvas_width) || !read_u32(in, message.canvas_height) || !read_u32(in, box.left) ||
      !read_u32(in, box.top) || !read_u32(in, box.right) || !read_u32(in, box.bottom)) {
    return false;
  }
  // The canvas must be the one the caller expects, and the box must be non-empty and inside it.
  // Right and bottom may equal the canvas size: on a width of 100, left 99 with right 100 passes,
  // while left 100 cannot.
  return message.canvas_width == canvas_width && message.canvas_height == canvas_height && box.left < box.right &&
         box.top < box.bottom && box.right <= canvas_width && box.bottom <= canvas_height;
}

void GlyphReply::encode(Writer& out) const {
  ok(out);
  out.f32(left).f32(top);
  encode_rect(out, ink);
}

bool GlyphReply::decode(Source& in, GlyphReply& message) {
  return read_f32(in, message.left) && read_f32(in, message.top) && decode_rect(in, message.ink);
}

bool PictureReply::decode(Source& in, PictureReply& message, const PictureLimit& limit) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!read_picture_size(in, width, height)) return false;
  if (width > limit.max_width || height > limit.max_height) return false;
  // With an exact limit of 64 by 64, a picture of 64 by 32 passes the check above and fails here.
  if (limit.exact && (width != limit.max_width || height != limit.max_height)) return false;
  // A size no picture can have (empty, or larger than any) is not a reply
  // of ours, refused or not.
  if (!PixelBuffer::byte_size(width, height)) return false;
  // Asked only once the size has passed every check, and before any pixels are read.
  if (limit.admit != nullptr && *limit.admit) message.admitted = (*limit.admit)(width, height);
  // A refused picture still counts as a well-formed reply: its pixels are skipped so that the
  // stream stands at its end, and a successful skip gives true. Callers must therefore look at
  // admitted before using pixels.
  if (!message.admitted) return skip_pixels(in, width, height);
  return read_pixels(in, width, height, message.pixels);
}

}  // namespace tickstone::svg::detail
