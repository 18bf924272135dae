/*
 * Answers drawing requests that arrive as bytes. serve() reads a kind byte, decodes that kind's
 * fields, works on a drawing kept under its number or on text sent with the request, and writes
 * one reply; Release alone gets none. Parse fills the table of drawings that later requests look
 * up. Drawing errors go back as failure replies and the server carries on, while input that cannot
 * be decoded or names an unknown drawing makes serve() return false, which ends the loop in
 * run_raster_server().
 */
#include "raster_server.h"

#include "messages.h"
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

// The result says whether the reply was written, not whether the request succeeded: a delivered
// failure returns true and keeps the server going.
bool send_failure(Sink& out, std::string_view message) {
  Writer reply;
  encode_failure(reply, message);
  return reply.send(out);
}

// A reply of fields without a picture.
template <typename Reply>
bool send(Sink& out, const Reply& message) {
  Writer reply;
  message.encode(reply);
  return reply.send(out);
}

// A reply that is a picture alone.
bool send_picture(Sink& out, const PixelBuffer& pixels) {
  Writer reply;
  // The client's read_reply() takes the first byte as the status, so it has to come before the
  // pixels.
  reply.u8(static_cast<std::uint8_t>(Status::Ok));
  return reply.send(out, &pixels);
}

bool send_picture(Sink& out, const std::expected<PixelBuffer, std::string>& pixels) {
  if (!pixels) return send_failure(out, pixels.error());
  return send_picture(out, *pixels);
}

}  // namespace

bool RasterServer::serve(Source& in, Sink& out) {
  std::uint8_t kind = 0;
  if (!read_u8(in, kind)) return false;

  // The drawing a request names; a number we never gave is a broken client.
  const auto drawing_of = [&](std::uint32_t tree) -> const Drawing* {
    const auto found = drawings_.find(tree);
    // The pointer stays good for the whole request, because only Release erases entries.
    return found == drawings_.end() ? nullptr : &found->second;
  };

  switch (static_cast<Request>(kind)) {
    case Request::Parse: {
      ParseRequest request;
      if (!ParseRequest::decode(in, request)) return false;
      auto drawing = Drawing::parse(request.text);
      if (!drawing) return send_failure(out, drawing.error());
      // The number is used up only here, so text that fails to parse costs none. Fonts are loaded
      // only for a drawing with text; otherwise the reply carries 0.
      ParseReply reply{next_tree_++, drawing->width(), drawing->height(), drawing->has_text() ? load_fonts() : 0, {}};
      // Taken before the drawing is moved into the table below.
      reply.ids.assign(drawing->ids().begin(), drawing->ids().end());
      drawings_.emplace(reply.tree, std::move(*drawing));
      return send(out, reply);
    }
    case Request::Box: {
      BoxRequest request;
      if (!BoxRequest::decode(in, request)) return false;
      const Drawing* drawing = drawing_of(request.tree);
      if (drawing == nullptr) return false;
      const auto id = request.id ? std::optional<std::string_view>(*request.id) : std::nullopt;
      return send(out, BoxReply{drawing->box(id)});
    }
    case Request::RenderSvg: {
      RenderSvgRequest request;
      if (!RenderSvgRequest::decode(in, request)) return false;
      return send_picture(out, draw_svg(request.text, request.max_width, request.max_height));
    }
    case Request::Element:
    case Request::ElementInk: {
      ElementRequest request;
      if (!ElementRequest::decode(in, request)) return false;
      const Drawing* drawing = drawing_of(request.tree);
      if (drawing == nullptr) return false;
      auto canvas = draw_element(*drawing, request.id, request.max_width, request.max_height);
      if (static_cast<Request>(kind) == Request::Element) return send_picture(out, canvas);
      if (!canvas) return send_failure(out, canvas.error());
      // Only the box of the ink crosses to the program.
      const image::PixelBox box = image::covered_box_with_rim(*canvas);
      auto kept = image::crop(*canvas, box);
      if (!kept) return send_failure(out, kept.error());
      Writer reply;
      // The full canvas size and the box travel with the cropped pixels, as the crop alone would
      // not tell where it lay.
      ElementInkReply{canvas->width(), canvas->height(), box}.encode(reply);
      return reply.send(out, &*kept);
    }
    case Request::Glyph: {
      GlyphRequest request;
      if (!GlyphRequest::decode(in, request)) return false;
      const Drawing* drawing = drawing_of(request.tree);
      if (drawing == nullptr) return false;
      auto glyph = draw_glyph(*drawing, request.id, request.scale);
      if (!glyph) return send_failure(out, glyph.error());
      Writer reply;
      GlyphReply{glyph->left, glyph->top, glyph->ink}.encode(reply);
      return reply.send(out, &glyph->pixmap);
    }
    case Request::Over: {
      OverRequest request;
      if (!OverRequest::decode(in, request)) return false;
      const Drawing* drawing = drawing_of(request.tree);
      if (drawing == nullptr) return false;
      // Draws into the picture that came with the request, which then goes back as the reply.
      if (auto drawn = draw_over(*drawing, *request.target, request.transform); !drawn) {
        return send_failure(out, drawn.error());
      }
      return send_picture(out, *request.target);
    }
    case Request::Fonts:
      return send(out, FontsReply{load_fonts()});
    case Request::Release: {
      ReleaseRequest request;
      if (!ReleaseRequest::decode(in, request)) return false;
      // Nothing is written back: the client sends releases ahead of its next request and reads a
      // single answer, so a byte here would be taken for the start of that answer. A number not in
      // the table erases nothing and still returns true.
      drawings_.erase(request.tree);
      return true;
    }
  }
  return false;
}

int run_raster_server(platform::ParentChannel& parent) {
  // The memory limit then counts what the drawing uses, not how many cores
  // the machine has: the test face at 3840 × 2160 peaks at 0.37 GB of
  // address space with two heaps, 0.86 GB with glibc's default on 8 cores.
  (void)platform::use_few_heaps();
  ParentSource in(parent);
  ParentSink out(parent);
  // One server lives for the whole loop, so drawings parsed by one request are there for the next.
  RasterServer server;
  while (server.serve(in, out)) {
  }
  return 0;
}

}  // namespace tickstone::svg::detail
