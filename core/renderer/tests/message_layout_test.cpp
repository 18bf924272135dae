/*
 * Tests the message page's layout, its SVG text, the escaping and the fixed wording, all without a
 * GPU or a window. The layout tests check the numbers by themselves. The SVG tests then look for
 * the same numbers as text, so a change to a layout factor shows up in both.
 */
#include <gtest/gtest.h>

#include "tickstone/renderer/message.h"

namespace tickstone::renderer {
namespace {

// 0.2 * 1080 = 216 and (1920 - 216) / 2 = 852. The title's baseline is 540 + 2.2 * 34.56 =
// 616.032.
TEST(MessageLayout, FullHdWindow) {
  const MessageLayout layout = message_layout(1920, 1080);
  EXPECT_EQ(layout.logo_side, 216.0f);
  EXPECT_EQ(layout.logo_left, 852.0f);
  EXPECT_EQ(layout.logo_top, 324.0f);  // the logo spans y 324 to 540
  EXPECT_FLOAT_EQ(layout.title_size, 34.56f);
  EXPECT_NEAR(layout.title_y, 616.03f, 0.01f);
  EXPECT_NEAR(layout.detail_size, 24.19f, 0.01f);
}

TEST(MessageLayout, SmallWindowKeepsTheMinimumFontSize) {
  const MessageLayout layout = message_layout(640, 360);
  EXPECT_EQ(layout.title_size, 12.0f);  // 0.032 * 360 = 11.52 is below the minimum
  EXPECT_EQ(layout.logo_side, 72.0f);
  // The logo ends at 180, half the height, and 180 + 2.2 * 12 = 206.4.
  EXPECT_FLOAT_EQ(layout.title_y, 206.4f);
  EXPECT_FLOAT_EQ(layout.detail_size, 8.4f);
}

TEST(MessageLayout, NarrowWindowTakesTheLogoFromTheWidth) {
  // 0.2 * 400 = 80; taken from the height it would be 180.
  EXPECT_EQ(message_layout(400, 900).logo_side, 80.0f);
}

// Compares the whole string, so the order of the attributes and the number format count too. The
// quotes in the second line stay as they are.
TEST(MessageSvg, TextBlockWithEscapedLines) {
  const NoGpuMessage message{"A < B & C", {"first > line", "\"quoted\""}};
  const std::string svg = message_svg(640, 360, message);
  EXPECT_EQ(svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"360\" font-family=\"sans-serif\" "
            "text-anchor=\"middle\">"
            "<text x=\"320\" y=\"206.4\" font-size=\"12\" fill=\"#e0e0e0\">A &lt; B &amp; C</text>"
            "<text x=\"320\" y=\"228.6\" font-size=\"8.4\" fill=\"#a0a0a0\">first &gt; line</text>"
            // The running y is summed in 32-bit floats: 241.2 comes out as 241.20001.
            "<text x=\"320\" y=\"241.20001\" font-size=\"8.4\" fill=\"#a0a0a0\">\"quoted\"</text>"
            "</svg>");
}

// The title's baseline plus 0.8 * 34.56 is 643.68, and each line adds 1.5 * 24.192 = 36.288. The
// searched texts stop early because the last digits depend on float rounding.
TEST(MessageSvg, DetailBaselinesOnAFullHdWindow) {
  const std::string svg = message_svg(1920, 1080, no_gpu_message());
  EXPECT_NE(svg.find("y=\"616.032\" font-size=\"34.56\""), std::string::npos) << svg;
  // 679.97 and 716.26, as the shortest float texts.
  EXPECT_NE(svg.find("y=\"679.968"), std::string::npos) << svg;
  EXPECT_NE(svg.find("y=\"716.25"), std::string::npos) << svg;
}

TEST(EscapeXml, AmpersandsFirstSoEntitiesAreNotEscapedAgain) {
  EXPECT_EQ(escape_xml("a&b<c>d\"e'"), "a&amp;b&lt;c&gt;d\"e'");
  // Input that already looks like an entity is plain text, so it is escaped and will show as
  // typed.
  EXPECT_EQ(escape_xml("&lt;"), "&amp;lt;");
  EXPECT_EQ(escape_xml(""), "");
}

TEST(NoGpuMessage, FixedTexts) {
  const NoGpuMessage message = no_gpu_message();
  EXPECT_EQ(message.title, "The screensaver cannot run on this computer");
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(message.lines.size(), 2u);
  EXPECT_EQ(message.lines[0], "No graphics card is available through Vulkan, Metal or Direct3D 12.");
  EXPECT_EQ(message.lines[1], "This is usual in a virtual machine.");
}

}  // namespace
}  // namespace tickstone::renderer
