// The built-in face: the document shape, the parts that move and the
// metadata block that the clock reads.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtin_face.h"
#include "tickstone/xml/document.h"

namespace tickstone::windows {
namespace {

using xml::Document;
using xml::NodeId;

// Parsed on the first call and kept for the rest of the run, so the node ids that the helpers and
// tests pass around all refer to the same document.
const Document& face() {
  static const Document document = [] {
    auto parsed = Document::parse(BUILTIN_FACE_SVG);
    EXPECT_TRUE(parsed) << parsed.error();
    return std::move(*parsed);
  }();
  return document;
}

std::string attribute(NodeId id, std::string_view name) {
  const auto* found = face().node(id).attribute(name);
  return found != nullptr ? found->value : std::string("<none>");
}

// The element children of a node, in document order.
std::vector<NodeId> elements(NodeId parent) {
  std::vector<NodeId> result;
  // Text between the tags, such as line breaks, and comments are also children; leaving them out
  // makes the fixed indices used in the tests count elements only.
  for (NodeId child : face().children(parent)) {
    if (face().node(child).is_element()) result.push_back(child);
  }
  return result;
}

TEST(BuiltinFace, IsAnSvg10DocumentOnTheGivenCanvas) {
  const std::string_view text = BUILTIN_FACE_SVG;
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\""));
  EXPECT_NE(text.find("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.0//EN\""), std::string_view::npos);
  // About 18 KB of UTF-8.
  EXPECT_GT(text.size(), 15'000u);
  // The two bounds form a range, so small edits to the drawing pass while a text cut in half or
  // doubled fails.
  EXPECT_LT(text.size(), 21'000u);
  const NodeId svg = face().root_element();
  EXPECT_EQ(face().node(svg).local_name, "svg");
  // Half of 12785.2 is 6392.6, the centre on which the next test expects the hands to pivot.
  EXPECT_EQ(attribute(svg, "viewBox"), "0 0 12785.2 12785.2");
  EXPECT_EQ(attribute(svg, "width"), "127.995mm");
  EXPECT_EQ(attribute(svg, "height"), "127.995mm");
}

// The order of the top elements matters because SVG paints later ones over earlier ones: the
// second hand lies above the minute hand, that one above the hour hand, and the hub circle covers
// all three.
TEST(BuiltinFace, HandsAreGroupsWithTheirColoursAndTheHubFollowsThem) {
  const std::vector<NodeId> top = elements(face().root_element());
  std::vector<std::string> ids;
  for (NodeId id : top) ids.push_back(attribute(id, "id"));
  const std::vector<std::string> expected_ids = {"<none>",      "Face",   "hour_hand", "minute_hand",
                                                 "second_hand", "<none>", "<none>"};
  // Stops the test on a mismatch, since the indices into the list below are valid only for these
  // seven elements.
  ASSERT_EQ(ids, expected_ids);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(face().node(top[i]).local_name, "g");

  const auto minute = elements(top[3]);
  EXPECT_EQ(face().node(minute[0]).local_name, "circle");
  EXPECT_EQ(attribute(minute[0], "r"), "152.76");
  // Every part must carry this exact colour, as the minute hand's tint row in the metadata names
  // it as the one to replace.
  for (NodeId part : minute) EXPECT_EQ(attribute(part, "fill"), "#DEA940");

  const auto second = elements(top[4]);
  EXPECT_EQ(attribute(second[0], "r"), "84.39");
  for (NodeId part : second) EXPECT_EQ(attribute(part, "fill"), "#FFFFCC");

  // The hour hand's gradient starts at the colour its tint replaces.
  const auto hour = elements(top[2]);
  EXPECT_EQ(attribute(hour[0], "fill"), "url(#hourGradient)");
  const auto gradient = face().find_element_by_id("hourGradient");
  ASSERT_TRUE(gradient);
  EXPECT_EQ(attribute(elements(*gradient).front(), "stop-color"), "#CC9933");

  // The pivots: every hand's disc stands at the centre of the canvas.
  for (NodeId disc : {hour[1], minute[0], second[0]}) {
    EXPECT_EQ(attribute(disc, "cx"), "6392.6");
    EXPECT_EQ(attribute(disc, "cy"), "6392.59");
  }
  EXPECT_EQ(face().node(top[5]).local_name, "circle");
  EXPECT_EQ(attribute(top[5], "r"), "27.62");
  EXPECT_EQ(attribute(top[5], "fill"), "#CC9933");
}

TEST(BuiltinFace, MetadataDeclaresTheOptionsActionsAndHands) {
  const NodeId metadata = elements(face().root_element()).back();
  ASSERT_EQ(face().node(metadata).local_name, "metadata");
  std::vector<NodeId> children;
  for (NodeId child : face().children(metadata)) {
    // The elements helper would drop the comment that is checked next, so this loop leaves out
    // only text nodes.
    if (face().node(child).kind != xml::NodeKind::Text) children.push_back(child);
  }
  // The comment comes before the one tickstone element.
  ASSERT_FALSE(children.empty());
  EXPECT_EQ(face().node(children.front()).kind, xml::NodeKind::Comment);
  EXPECT_EQ(face().node(children.front()).text, " Tickstone metadata ");
  const auto tickstone = elements(metadata);
  ASSERT_EQ(tickstone.size(), 1u);
  EXPECT_EQ(face().node(tickstone[0]).local_name, "tickstone");
  EXPECT_EQ(attribute(tickstone[0], "size"), "$size");

  std::vector<std::string> rows;
  for (NodeId child : elements(tickstone[0])) {
    const auto& node = face().node(child);
    std::string row = node.local_name;
    // Attributes are added in the order the parser gives them, so the comparison covers the order
    // of attributes as well as that of the elements.
    for (const auto& a : node.attributes) row += " " + a.local_name + "=" + a.value;
    rows.push_back(row);
  }
  // The rotate formulas give degrees clockwise from twelve. At 3:30:15 the hour hand stands at 3 *
  // 30 + 30 * 0.5 = 105, the minute hand at 30 * 6 + 15 * 0.1 = 181.5 and the second hand at 90.
  // The names after the dollar signs are either options declared in the first four rows or parts
  // of the time.
  const std::vector<std::string> expected = {
      "option name=seconds value=true",
      "option name=color value=#CC9933",
      "option name=backgroundcolor value=#000000",
      "option name=size value=90",
      "show id=second_hand value=$seconds",
      "tint id=minute_hand from=#DEA940 value=$color",
      "tint id=hour_hand from=#CC9933 value=$color",
      "tint id=second_hand from=#FFFFCC value=$color",
      "rotate id=hour_hand value=$hour * 30 + $minute * 0.5",
      "rotate id=minute_hand value=$minute * 6 + $second * 0.1",
      "rotate id=second_hand value=$second * 6",
  };
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace tickstone::windows
