/*
 * Serves rasterising requests one at a time over a byte stream. Each pass reads a kind byte, then
 * that request's fields in full, and only then draws and replies, so a failed drawing leaves the
 * stream at the next request. Parsed drawings stay in a map under the number the parse reply gave,
 * and later requests name them by it until a release erases them. A false result means the stream
 * can no longer be followed, or has ended, and stops the loop in run_worker.
 */
#include "worker.h"

#include <fmt/format.h>

#include "tickstone/platform/allocator.h"

namespace tickstone::svg::detail {
namespace {

class ParentSource final : public Source {
public:
  explicit ParentSource(platform::ParentChannel& parent) : parent_(parent) {}
  bool read(std::span<std::byte> bytes) override { return parent_.read(bytes); }

private:
  platform::ParentChannel& parent_;
};

class ParentSink final : public Sink {
public:
  explicit ParentSink(platform::ParentChannel& parent) : parent_(parent) {}
  bool write(std::span<const std::byte> bytes) override { return parent_.write(bytes); }

private:
  platform::ParentChannel& parent_;
};

// Builds a reply of its own, because the caller's already starts with an Ok status. The result
// tells only whether the message went out: a request that failed but was answered keeps the loop
// running.
bool send_failure(Sink& out, std::string_view message) {
  Writer reply;
  reply.status(Status::Failed).text(message.substr(0, kMaxShortText));
  return reply.send(out);
}

// The reply may already hold fields that go ahead of the pixels; on an error it is dropped unsent.
bool send_pixels(Sink& out, Writer& reply, const std::expected<PixelBuffer, std::string>& pixels) {
  if (!pixels) return send_failure(out, pixels.error());
  return reply.send(out, &*pixels);
}

// A part of a parsed drawing at a canvas size.
struct ElementRequest {
  std::uint32_t tree = 0;
  std::string id;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The && chain reads the fields in wire order and stops at the first that fails, so the operands
// must not be reordered.
bool read_element_request(Source& in, ElementRequest& request) {
  return read_u32(in, request.tree) && read_text(in, request.id, kMaxShortText) && read_u32(in, request.width) &&
         read_u32(in, request.height);
}

}  // namespace

bool Worker::serve(Source& in, Sink& out) {
  std::uint8_t kind = 0;
  if (!read_u8(in, kind)) return false;
  Writer reply;
  reply.status(Status::Ok);

  // The drawing a request names; a number we never gave is a broken client.
  const auto drawing_of = [&](std::uint32_t tree) -> const Drawing* {
    // The pointer leads into the map, so it is good only until that drawing is erased.
    const auto found = drawings_.find(tree);
    return found == drawings_.end() ? nullptr : &found->second;
  };

  switch (static_cast<Request>(kind)) {
    case Request::Parse: {
      std::string text;
      if (!read_text(in, text, kMaxTextBytes)) return false;
      auto drawing = Drawing::parse(text);
      if (!drawing) return send_failure(out, drawing.error());
      // Numbered only once the parse has succeeded, so a failed one uses up no number.
      const std::uint32_t tree = next_tree_++;
      reply.u32(tree).f32(drawing->width()).f32(drawing->height()).u64(drawing->has_text() ? load_fonts() : 0);
      reply.u32(static_cast<std::uint32_t>(drawing->ids().size()));
      for (const auto& [id, group] : drawing->ids()) reply.text(id).u8(group ? 1 : 0);
      // Moved only now, since the reply above is filled from the drawing, and before sending, so
      // that the number is valid once the client learns it.
      drawings_.emplace(tree, std::move(*drawing));
      return reply.send(out);
    }
    case Request::Box: {
      std::uint32_t tree = 0;
      std::uint8_t has_id = 0;
      std::string id;
      // The id is on the wire even when has_id is 0 and must be read then too, or its bytes would
      // be taken for the next request.
      if (!read_u32(in, tree) || !read_u8(in, has_id) || !read_text(in, id, kMaxShortText)) return false;
      const Drawing* drawing = drawing_of(tree);
      if (drawing == nullptr) return false;
      const auto box = drawing->box(has_id != 0 ? std::optional<std::string_view>(id) : std::nullopt);
      reply.u8(box ? 1 : 0);
      // Without a box the four coordinates are sent all the same, which keeps the reply's layout
      // fixed.
      const Rect rect = box.value_or(Rect{});
      reply.f32(rect.left).f32(rect.top).f32(rect.right).f32(rect.bottom);
      return reply.send(out);
    }
    case Request::RenderSvg: {
      std::string text;
      std::uint32_t width = 0;
      std::uint32_t height = 0;
      if (!read_text(in, text, kMaxTextBytes) || !read_u32(in, width) || !read_u32(in, height)) return false;
      return send_pixels(out, reply, draw_svg(text, width, height));
    }
    case Request::Element: {
      ElementRequest request;
      if (!read_element_request(in, request)) return false;
      const Drawing* drawing = drawing_of(request.tree);
      if (drawing == nullptr) return false;
      return send_pixels(out, reply, draw_element(*drawing, request.id, request.width, request.height));
    }
    case Request::ElementInk: {
      ElementRequest request;
      if (!read_element_request(in, request)) return false;
      const Drawing* drawing = drawing_of(request.tree);
      if (drawing == nullptr) return false;
      auto canvas = draw_element(*drawing, request.id, request.width, request.height);
      if (!canvas) return send_failure(out, canvas.error());
      // Only the box of the ink crosses to the program.
      const image::PixelBox box = image::covered_box_with_rim(*canvas);
      auto kept = image::crop(*canvas, box);
      if (!kept) return send_failure(out, kept.error());
      // The canvas size and the box let the client place the cropped pixels. For a 100 × 50 canvas
      // with the box 10, 5, 20, 15, a picture of 10 × 10 pixels goes out, 400 bytes instead of
      // 20,000.
      reply.u32(canvas->width()).u32(canvas->height()).u32(box.left).u32(box.top).u32(box.right).u32(box.bottom);
      return reply.send(out, &*kept);
    }
    case Request::Glyph: {
      std::uint32_t tree = 0;
      std::string id;
      float scale = 0;
      if (!read_u32(in, tree) || !read_text(in, id, kMaxShortText) || !read_f32(in, scale)) return false;
      const Drawing* drawing = drawing_of(tree);
      if (drawing == nullptr) return false;
      auto glyph = draw_glyph(*drawing, id, scale);
      if (!glyph) return send_failure(out, glyph.error());
      reply.f32(glyph->left).f32(glyph->top);
      reply.f32(glyph->ink.left).f32(glyph->ink.top).f32(glyph->ink.right).f32(glyph->ink.bottom);
      return reply.send(out, &glyph->pixmap);
    }
    case Request::Over: {
      std::uint32_t tree = 0;
      Transform transform;
      std::optional<PixelBuffer> target;
      if (!read_u32(in, tree) || !read_f32(in, transform.a) || !read_f32(in, transform.b) ||
          !read_f32(in, transform.c) || !read_f32(in, transform.d) || !read_f32(in, transform.e) ||
          !read_f32(in, transform.f) || !read_pixels(in, target)) {
        return false;
      }
      const Drawing* drawing = drawing_of(tree);
      if (drawing == nullptr) return false;
      // Draws onto the client's own pixels in place, then sends the whole picture back.
      if (auto drawn = draw_over(*drawing, *target, transform); !drawn) return send_failure(out, drawn.error());
      return reply.send(out, &*target);
    }
    case Request::Fonts:
      reply.u64(load_fonts());
      return reply.send(out);
    case Request::Release: {
      std::uint32_t tree = 0;
      if (!read_u32(in, tree)) return false;
      // No reply goes out, as the client would take it for the answer to its next request. Erasing
      // a number that is not held does nothing, so here it does not end the loop.
      drawings_.erase(tree);
      return true;
    }
  }
  // A kind that matches no case ends up here: the length of its fields is unknown, so the next
  // request cannot be found.
  return false;
}

int run_worker(platform::ParentChannel& parent) {
  // The memory limit then counts what the drawing uses, not how many cores
  // the machine has: the test face at 3840 × 2160 peaks at 0.37 GB of
  // address space with two heaps, 0.86 GB with glibc's default on 8 cores.
  (void)platform::use_few_heaps();
  ParentSource in(parent);
  ParentSink out(parent);
  Worker worker;
  while (worker.serve(in, out)) {
  }
  return 0;
}

}  // namespace tickstone::svg::detail
