/*
 * Decodes and encodes PNG and draws scaled pictures through cairo, while callers keep their pixels
 * in PixelBuffer. Pixels change layout in to_cairo and from_cairo, so drawing copies both pictures
 * in and the whole target back out. Decoding checks the raw bytes before cairo sees them, then
 * lets cairo read them through a callback. Owning pointers release the cairo objects on early
 * returns too.
 */
#include "tickstone/canvas/canvas.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <cairo.h>

namespace tickstone::canvas {
namespace {

// Cairo's create functions hand back an object even on failure, with the error in its status, so a
// Surface is checked by status and not against null.
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

struct PatternDeleter {
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using Pattern = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// cairo's ARGB32 is premultiplied like ours but holds each pixel as one
// native-endian 32-bit word 0xAARRGGBB.
Surface to_cairo(const image::PixelBuffer& buffer) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(buffer.width()),
                                             static_cast<int>(buffer.height())));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return surface;
  // Cairo wants a flush before its pixels are touched directly and mark_dirty afterwards, or it
  // may work from stale contents.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  auto bytes = buffer.data();
  for (uint32_t y = 0; y < buffer.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(stride) * y);
    const uint8_t* source = bytes.data() + buffer.stride() * y;
    for (uint32_t x = 0; x < buffer.width(); ++x) {
      const uint8_t* p = source + size_t{x} * 4;
      // Building the word by shifts suits either byte order: the pixel {0, 60, 0, 60} becomes
      // 0x3C003C00.
      row[x] = (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Reverses to_cairo. The loops run over the buffer's size, so the surface must be ARGB32 and at
// least as large.
void from_cairo(cairo_surface_t* surface, image::PixelBuffer& buffer) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  auto bytes = buffer.data();
  for (uint32_t y = 0; y < buffer.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(stride) * y);
    uint8_t* target = bytes.data() + buffer.stride() * y;
    for (uint32_t x = 0; x < buffer.width(); ++x) {
      const uint32_t argb = row[x];
      uint8_t* p = target + size_t{x} * 4;
      p[0] = static_cast<uint8_t>(argb >> 16);
      p[1] = static_cast<uint8_t>(argb >> 8);
      p[2] = static_cast<uint8_t>(argb);
      p[3] = static_cast<uint8_t>(argb >> 24);
    }
  }
}

struct ReadState {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
};

cairo_status_t read_png_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* state = static_cast<ReadState*>(closure);
  // The offset stays at or below the size, so the subtraction cannot wrap. A request for more than
  // is left fails without copying anything.
  if (state->bytes.size() - state->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, state->bytes.data() + state->offset, length);
  state->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t write_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::expected<image::PixelBuffer, std::string> decode_png(std::span<const uint8_t> png) {
  // The size is read from the header first: cairo allocates and clears the
  // whole surface the header announces before it reads a single row.
  constexpr std::array<uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  constexpr std::array<uint8_t, 8> kHeaderChunk{0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // The 24 bytes are the signature (8), the header chunk's length and type (8), and width and
  // height (8), so the reads at 16 and 20 stay inside.
  if (png.size() < 24 || !std::equal(kSignature.begin(), kSignature.end(), png.begin()) ||
      !std::equal(kHeaderChunk.begin(), kHeaderChunk.end(), png.begin() + 8)) {
    return std::unexpected(std::string("not a PNG image"));
  }
  auto big_endian = [&](size_t at) {
    return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3];
  };
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 and pass the limit.
  // Exactly 4096 x 4096 still passes.
  if (uint64_t{big_endian(16)} * big_endian(20) > kMaxDecodedPixels) {
    return std::unexpected(std::string("the image is too large"));
  }
  // libpng allocates and clears what a chunk's length announces before it
  // finds that the data ends early, so every chunk must fit in the bytes.
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint64_t length = big_endian(at);
    // A chunk is its data plus 12 bytes for length, type and checksum, so the 13-byte header chunk
    // moves the position from 8 to 33. In 64 bits the sum cannot wrap.
    if (length + 12 > png.size() - at) return std::unexpected(std::string("the image is truncated"));
    at += static_cast<size_t>(length) + 12;
  }
  ReadState state{png, 0};
  Surface surface(cairo_image_surface_create_from_png_stream(read_png_bytes, &state));
  if (const cairo_status_t status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(std::string(cairo_status_to_string(status)));
  }
  const int width = cairo_image_surface_get_width(surface.get());
  const int height = cairo_image_surface_get_height(surface.get());
  auto buffer = image::PixelBuffer::create(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  if (!buffer) return std::unexpected(buffer.error());
  // Opaque PNGs decode as RGB24, whose top byte is undefined: draw them onto
  // an ARGB32 surface so that alpha is 255.
  Surface argb(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  {
    Context context(cairo_create(argb.get()));
    cairo_set_source_surface(context.get(), surface.get(), 0, 0);
    // SOURCE copies colour and alpha as they are instead of blending them.
    cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(context.get());
  }
  from_cairo(argb.get(), *buffer);
  return buffer;
}

void draw_image(image::PixelBuffer& target, const image::PixelBuffer& image, double x, double y, double scale_x,
                double scale_y) {
  Surface canvas = to_cairo(target);
  Surface source = to_cairo(image);
  // On failure the target keeps its pixels and the caller gets no signal.
  if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(source.get()) != CAIRO_STATUS_SUCCESS) {
    return;
  }
  {
    Context context(cairo_create(canvas.get()));
    // Translating before scaling keeps x and y in target pixels: image point (u, v) lands at (x +
    // u * scale_x, y + v * scale_y). A 4 x 4 image at (4, 2) scaled by (2, 1.5) covers x 4 to 12
    // and y 2 to 8.
    cairo_translate(context.get(), x, y);
    cairo_scale(context.get(), scale_x, scale_y);
    Pattern pattern(cairo_pattern_create_for_surface(source.get()));
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BEST);
    // Padding keeps the filter from pulling transparent texels in at the
    // image's own edges; the rectangle below still ends the picture there.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_set_source(context.get(), pattern.get());
    cairo_set_operator(context.get(), CAIRO_OPERATOR_OVER);
    cairo_rectangle(context.get(), 0, 0, image.width(), image.height());
    cairo_fill(context.get());
  }
  from_cairo(canvas.get(), target);
}

std::expected<std::vector<uint8_t>, std::string> encode_png(const image::PixelBuffer& buffer) {
  Surface surface = to_cairo(buffer);
  std::vector<uint8_t> bytes;
  // PNG stores colour unpremultiplied, and cairo converts while writing. A surface that failed in
  // to_cairo comes back here as an error status.
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), write_png_bytes, &bytes);
  if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(cairo_status_to_string(status)));
  return bytes;
}

}  // namespace tickstone::canvas
