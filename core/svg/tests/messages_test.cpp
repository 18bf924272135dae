// The rasteriser's messages: each reads back as written, a valid face's
// largest fields pass, and a reply that passes a limit is refused before
// anything of its size is allocated or, for a picture the caller refuses,
// read past without being kept.

#include "../src/messages.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tickstone::svg::detail {
namespace {

// The bytes a Writer collected (pictures included), read back one piece at a
// time; counts what was asked of it.
class Bytes final : public Source, public Sink {
public:
  bool write(std::span<const std::byte> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool read(std::span<std::byte> bytes) override {
    if (bytes.size() > bytes_.size() - at_) return false;
    std::memcpy(bytes.data(), bytes_.data() + at_, bytes.size());
    at_ += bytes.size();
    return true;
  }
  [[nodiscard]] std::size_t left() const { return bytes_.size() - at_; }

private:
  std::vector<std::byte> bytes_;
  std::size_t at_ = 0;
};

// What `write` puts on the wire, ready to be read.
template <typename Write>
Bytes wire(Write&& write, const PixelBuffer* picture = nullptr) {
  Writer writer;
  write(writer);
  Bytes bytes;
  EXPECT_TRUE(writer.send(bytes, picture));
  return bytes;
}

// Reads a request's kind, as the server does, and checks it.
void expect_kind(Bytes& bytes, Request kind) {
  std::uint8_t read = 0;
  ASSERT_TRUE(read_u8(bytes, read));
  EXPECT_EQ(read, static_cast<std::uint8_t>(kind));
}

// Reads a reply's status, as the client does, and checks it.
void expect_status(Bytes& bytes, Status status) {
  std::uint8_t read = 0;
  ASSERT_TRUE(read_u8(bytes, read));
  EXPECT_EQ(read, static_cast<std::uint8_t>(status));
}

void expect_ok(Bytes& bytes) { expect_status(bytes, Status::Ok); }

// An id as long as any in a valid face may be: longer than 64 KiB, within
// the face's 4 MiB.
const std::string kLongId(70 << 10, 'i');

TEST(Messages, RequestsReadBackAsWritten) {
  {
    Bytes bytes = wire([](Writer& out) { ParseRequest{"<svg/>"}.encode(out); });
    expect_kind(bytes, Request::Parse);
    ParseRequest read;
    ASSERT_TRUE(ParseRequest::decode(bytes, read));
    EXPECT_EQ(read.text, "<svg/>");
  }
  {
    Bytes bytes = wire([](Writer& out) { BoxRequest{7, kLongId}.encode(out); });
    expect_kind(bytes, Request::Box);
    BoxRequest read;
    ASSERT_TRUE(BoxRequest::decode(bytes, read));
    EXPECT_EQ(read.tree, 7u);
    EXPECT_EQ(read.id, kLongId);
  }
  {
    Bytes bytes = wire([](Writer& out) { BoxRequest{7, std::nullopt}.encode(out); });
    expect_kind(bytes, Request::Box);
    BoxRequest read;
    ASSERT_TRUE(BoxRequest::decode(bytes, read));
    EXPECT_EQ(read.id, std::nullopt);
  }
  for (const Request kind : {Request::Element, Request::ElementInk}) {
    Bytes bytes = wire([&](Writer& out) { ElementRequest{kind, 3, kLongId, 640, 480}.encode(out); });
    expect_kind(bytes, kind);
    ElementRequest read;
    ASSERT_TRUE(ElementRequest::decode(bytes, read));
    EXPECT_EQ(read.tree, 3u);
    EXPECT_EQ(read.id, kLongId);
    EXPECT_EQ(read.max_width, 640u);
    EXPECT_EQ(read.max_height, 480u);
  }
  {
    Bytes bytes = wire([](Writer& out) { GlyphRequest{4, kLongId, 2.5f}.encode(out); });
    expect_kind(bytes, Request::Glyph);
    GlyphRequest read;
    ASSERT_TRUE(GlyphRequest::decode(bytes, read));
    EXPECT_EQ(read.id, kLongId);
    EXPECT_EQ(read.scale, 2.5f);
  }
  {
    const PixelBuffer target = PixelBuffer::create(3, 2).value();
    Bytes bytes = wire([&](Writer& out) { OverRequest{5, Transform{2, 0, 0, 2, 1, 1}, std::nullopt}.encode(out, target); });
    expect_kind(bytes, Request::Over);
    OverRequest read;
    ASSERT_TRUE(OverRequest::decode(bytes, read));
    EXPECT_EQ(read.transform.a, 2);
    ASSERT_TRUE(read.target.has_value());
    EXPECT_EQ(read.target->width(), 3u);
    EXPECT_EQ(read.target->height(), 2u);
    EXPECT_EQ(bytes.left(), 0u);
  }
}

TEST(Messages, ATextPastItsLimitIsRefusedBeforeItIsAllocated) {
  // Only the size goes on the wire: the reader must not take it at its word.
  Bytes drawing = wire([](Writer& out) { out.u64(kMaxDrawingBytes + 1); });
  ParseRequest parse;
  EXPECT_FALSE(ParseRequest::decode(drawing, parse));
  EXPECT_LT(parse.text.capacity(), std::size_t{1024}) << "allocated before the size was checked";

  Bytes id = wire([](Writer& out) { out.u32(1).u64(kMaxIdBytes + 1); });
  GlyphRequest glyph;
  EXPECT_FALSE(GlyphRequest::decode(id, glyph));

  Bytes failure = wire([](Writer& out) { out.u64(kMaxErrorBytes + 1); });
  std::string message;
  EXPECT_FALSE(decode_failure_text(failure, message));
}

TEST(Messages, AFailureTextIsCutToItsLimitByTheServer) {
  const std::string long_text(kMaxErrorBytes + 100, 'e');
  Bytes bytes = wire([&](Writer& out) { encode_failure(out, long_text); });
  expect_status(bytes, Status::Failed);
  std::string message;
  ASSERT_TRUE(decode_failure_text(bytes, message));
  EXPECT_EQ(message, long_text.substr(0, kMaxErrorBytes));
}

TEST(Messages, AParseReplysIdsAreHeldToTheFacesLimits) {
  const ParseReply reply{9, 200, 100, 0, {{kLongId, true}, {"hand", false}}};
  Bytes bytes = wire([&](Writer& out) { reply.encode(out); });
  expect_ok(bytes);
  ParseReply read;
  ASSERT_TRUE(ParseReply::decode(bytes, read, kLongId.size() + 4));
  EXPECT_EQ(read.tree, 9u);
  EXPECT_EQ(read.ids, reply.ids);

  // A drawing's entities may make its ids longer than its text, by as much
  // as the XML reader lets them add (a face of 1,590 bytes made 20,030 bytes
  // of ids); longer than that together is not a reply of ours.
  const std::size_t text_bytes = 1590;
  const std::string expanded(text_bytes + xml::kMaxExpansionBytes - 4, 'e');
  const ParseReply entities{9, 200, 100, 0, {{expanded, true}, {"hand", false}}};
  Bytes at_limit = wire([&](Writer& out) { entities.encode(out); });
  expect_ok(at_limit);
  ParseReply read_expanded;
  ASSERT_TRUE(ParseReply::decode(at_limit, read_expanded, text_bytes));
  EXPECT_TRUE(read_expanded.ids == entities.ids) << "the ids read differ from those sent";
  Bytes longer = wire([&](Writer& out) { entities.encode(out); });
  expect_ok(longer);
  ParseReply too_long;
  EXPECT_FALSE(ParseReply::decode(longer, too_long, text_bytes - 1));

  // Nor more ids than a face has nodes, however short.
  Bytes many = wire([](Writer& out) {
    out.u8(0).u32(1).f32(1).f32(1).u64(0).u32(static_cast<std::uint32_t>(kMaxIds + 1));
  });
  expect_ok(many);
  ParseReply too_many;
  EXPECT_FALSE(ParseReply::decode(many, too_many, kMaxDrawingBytes));
  EXPECT_EQ(too_many.ids.capacity(), 0u) << "reserved before the count was checked";
}

TEST(Messages, AnInkBoxMustLieInsideTheCanvasAsked) {
  struct Row {
    std::uint32_t canvas_width, canvas_height;
    image::PixelBox box;
    bool read;
  };
  const Row rows[] = {
      {100, 50, {10, 5, 20, 15}, true},
      {100, 50, {0, 0, 100, 50}, true},
      {101, 50, {10, 5, 20, 15}, false},  // another canvas
      {100, 50, {10, 5, 101, 15}, false},
      {100, 50, {10, 5, 10, 15}, false},  // empty
      {100, 50, {20, 5, 10, 15}, false},
  };
  for (const Row& row : rows) {
    Bytes bytes = wire([&](Writer& out) { ElementInkReply{row.canvas_width, row.canvas_height, row.box}.encode(out); });
    expect_ok(bytes);
    ElementInkReply read;
    EXPECT_EQ(ElementInkReply::decode(bytes, read, 100, 50), row.read)
        << row.canvas_width << " " << row.box.left << "," << row.box.top << "," << row.box.right << "," << row.box.bottom;
  }
}

TEST(Messages, APictureIsHeldToItsLimitAndAskedForBeforeItIsRead) {
  const PixelBuffer picture = PixelBuffer::create(4, 3).value();
  const auto sent = [&] { return wire([](Writer&) {}, &picture); };
  struct Row {
    PictureLimit limit;
    bool read;
  };
  const Row rows[] = {
      {{4, 3}, true},
      {{100, 100}, true},
      {{4, 3, true}, true},
      {{3, 3}, false},
      {{4, 2}, false},
      {{5, 3, true}, false},
  };
  for (const Row& row : rows) {
    Bytes bytes = sent();
    PictureReply reply;
    EXPECT_EQ(PictureReply::decode(bytes, reply, row.limit), row.read) << row.limit.max_width << "x" << row.limit.max_height;
  }

  // Asked with the picture's size; a refusal reads past the pixels, keeps
  // nothing, and leaves the next reply where it starts.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
  const AdmitPicture refuse = [&](std::uint32_t width, std::uint32_t height) -> std::expected<void, std::string> {
    asked.emplace_back(width, height);
    return std::unexpected("over the budget");
  };
  Bytes bytes = wire([](Writer&) {}, &picture);
  (void)bytes.write(std::as_bytes(std::span("next", 4)));
  PictureReply refused;
  ASSERT_TRUE(PictureReply::decode(bytes, refused, {100, 100, false, &refuse}));
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 3}}));
  EXPECT_FALSE(refused.pixels.has_value());
  ASSERT_FALSE(refused.admitted.has_value());
  EXPECT_EQ(refused.admitted.error(), "over the budget");
  EXPECT_EQ(bytes.left(), 4u);

  // A size no picture can have is refused without asking: 4 GiB of pixels.
  asked.clear();
  Bytes huge = wire([](Writer& out) { out.u32(32768).u32(32768); });
  PictureReply too_big;
  EXPECT_FALSE(PictureReply::decode(huge, too_big, {UINT32_MAX, UINT32_MAX, false, &refuse}));
  EXPECT_TRUE(asked.empty());
}

// Sizes a misbehaving child may state for a picture, each followed by
// `sent` bytes of pixels: empty sides, sides past any picture, and sides
// whose bytes (width × height × 4) wrap in 64 bits to a size that would
// pass the limit, to 0 or to one pixel.
struct ForgedPicture {
  std::uint32_t width, height;
  std::size_t sent;
};
const ForgedPicture kForgedPictures[] = {
    {0, 0, 0},
    {0, 3, 0},
    {4, 0, 0},
    {0, UINT32_MAX, 0},
    {1u << 31, 1, 64},
    {1, 1u << 31, 64},
    {1u << 31, 1u << 31, 0},              // 2^64 bytes: 0 once wrapped
    {1u << 31, 1u << 31, 64},
    {2147418113u, 2147549185u, 4},        // 2^64 + 4 bytes: one pixel once wrapped
    {UINT32_MAX, UINT32_MAX, 64},
    {UINT32_MAX, 1, 64},
    {16385, 16384, 64},                   // just past the 1 GiB a picture may have
    {4, 3, 47},                           // fewer pixels than the size states
    {4, 3, 0},
};

TEST(Messages, AForgedPictureSizeIsRefusedWithoutWrapping) {
  // The glyph's limit (no sides to hold it to) and a budget that takes all:
  // the size alone must keep such a picture out.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
  const AdmitPicture admit_all = [&](std::uint32_t width, std::uint32_t height) -> std::expected<void, std::string> {
    asked.emplace_back(width, height);
    return {};
  };
  for (const ForgedPicture& row : kForgedPictures) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + ", " + std::to_string(row.sent) +
                 " bytes sent");
    const std::vector<std::byte> pixels(row.sent, std::byte{0x7f});
    for (const AdmitPicture* admit : {static_cast<const AdmitPicture*>(nullptr), &admit_all}) {
      asked.clear();
      Bytes bytes = wire([&](Writer& out) { out.u32(row.width).u32(row.height); });
      (void)bytes.write(pixels);
      PictureReply reply;
      EXPECT_FALSE(PictureReply::decode(bytes, reply, {UINT32_MAX, UINT32_MAX, false, admit}));
      EXPECT_FALSE(reply.pixels.has_value());
      // Only a size a picture can have is asked of the budget.
      if (PixelBuffer::byte_size(row.width, row.height)) {
        EXPECT_EQ(asked.size(), admit != nullptr ? 1u : 0u);
      } else {
        EXPECT_TRUE(asked.empty());
      }
    }
    // The server reads the program's picture the same way.
    Bytes over = wire([&](Writer& out) {
      out.u32(5).f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).u32(row.width).u32(row.height);
    });
    (void)over.write(pixels);
    OverRequest request;
    EXPECT_FALSE(OverRequest::decode(over, request));
    EXPECT_FALSE(request.target.has_value());
  }

  // A picture that is read has the storage its size states, to the byte.
  const PixelBuffer picture = PixelBuffer::create(4, 3).value();
  Bytes bytes = wire([](Writer&) {}, &picture);
  PictureReply reply;
  ASSERT_TRUE(PictureReply::decode(bytes, reply, {UINT32_MAX, UINT32_MAX, false, &admit_all}));
  ASSERT_TRUE(reply.pixels.has_value());
  EXPECT_EQ(reply.pixels->data().size(), std::size_t{4} * 3 * 4);
  EXPECT_EQ(bytes.left(), 0u);
}

}  // namespace
}  // namespace tickstone::svg::detail
