/*
 * Checks edits made directly on SVG source: setting an element's text, wrapping an element in a
 * group, cutting elements out, and locating elements as byte ranges. Results are compared as whole
 * strings, so anything an edit touches beyond its target fails the test. The functions report
 * trouble differently: `set_element_text` hands back its input unchanged, `wrap_in_group` gives
 * `nullopt`, and `remove_elements` gives an error message.
 */
#include "tickstone/svg/processor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tickstone/xml/document.h"

namespace tickstone::svg {
namespace {

using Ids = std::vector<std::string>;

// The lookup takes the first element outside the metadata with the id, then the first text element
// at or below it, then that element's first direct text child. If a step finds nothing, the source
// comes back unchanged; no later candidate is tried.
TEST(SetElementText, ReplacesTheFirstTextChildOfTheFirstTextElement) {
  struct Case {
    std::string_view name, svg, id, text, expected;
  };
  // In the group row, `1` becomes `7` while the tspan's `2` and the second text's `9` stay. New
  // text goes in verbatim: `<&>` lands unescaped, so a caller that needs well-formed output has to
  // escape it first. A run of character references and CDATA counts as one text child and is
  // replaced whole.
  const Case cases[] = {
      {"text element bears the id", "<svg><text id='t'>12</text></svg>", "t", "34", "<svg><text id='t'>34</text></svg>"},
      {"group bears the id", "<svg><g id='d'><rect/><text>1<tspan>2</tspan></text><text>9</text></g></svg>", "d",
       "7", "<svg><g id='d'><rect/><text>7<tspan>2</tspan></text><text>9</text></g></svg>"},
      {"only a tspan holds digits", "<svg><text id='t'><tspan>5</tspan></text></svg>", "t", "6",
       "<svg><text id='t'><tspan>5</tspan></text></svg>"},
      {"white space before a tspan is the text child", "<svg><text id='t'>\n  <tspan>5</tspan></text></svg>", "t",
       "6", "<svg><text id='t'>6<tspan>5</tspan></text></svg>"},
      {"later text elements are never tried", "<svg><g id='d'><text><tspan>1</tspan></text><text>2</text></g></svg>",
       "d", "3", "<svg><g id='d'><text><tspan>1</tspan></text><text>2</text></g></svg>"},
      {"raw markup characters", "<svg><text id='t'>0</text></svg>", "t", "<&>", "<svg><text id='t'><&></text></svg>"},
      {"empty-element text", "<svg><text id='t'/></svg>", "t", "1", "<svg><text id='t'/></svg>"},
      {"text without children", "<svg><text id='t'></text></svg>", "t", "1", "<svg><text id='t'></text></svg>"},
      {"unknown id", "<svg><text id='t'>0</text></svg>", "u", "1", "<svg><text id='t'>0</text></svg>"},
      {"id only with a prefix", "<svg xmlns:p='urn:p'><text p:id='t'>0</text></svg>", "t", "1",
       "<svg xmlns:p='urn:p'><text p:id='t'>0</text></svg>"},
      {"first element with the id wins", "<svg><g id='t'/><text id='t'>0</text></svg>", "t", "1",
       "<svg><g id='t'/><text id='t'>0</text></svg>"},
      {"not well-formed", "<svg><text id='t'>0</svg>", "t", "1", "<svg><text id='t'>0</svg>"},
      {"prefixed text element counts", "<s:svg xmlns:s='http://www.w3.org/2000/svg'><s:text id='t'>0</s:text></s:svg>",
       "t", "1", "<s:svg xmlns:s='http://www.w3.org/2000/svg'><s:text id='t'>1</s:text></s:svg>"},
      {"the face's metadata names the part first",
       "<svg><metadata><tickstone><text id='d' value='$hour'/></tickstone></metadata><g id='d'><text>0</text></g></svg>",
       "d", "5",
       "<svg><metadata><tickstone><text id='d' value='$hour'/></tickstone></metadata><g id='d'><text>5</text></g></svg>"},
      {"entity references and CDATA in the text", "<svg><text id='t'>&#49;<![CDATA[2]]>&amp;</text></svg>", "t", "9",
       "<svg><text id='t'>9</text></svg>"},
  };
  for (const Case& c : cases) {
    // The rows share one assertion, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set_element_text(c.svg, c.id, c.text), c.expected);
  }
}

TEST(SetElementText, KeepsEverythingElseByteForByte) {
  // An XML parser normalises CRLF and expands `&n;`, so output rebuilt from parsed values would
  // differ here. The byte order mark and the two-byte é also make character counts fall short of
  // byte offsets.
  const std::string before =
      "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\r\n<!DOCTYPE svg [<!ENTITY n '&#x2160;'>]>\r\n"
      "<!-- \u00e9 -->\r\n<svg  xmlns = \"http://www.w3.org/2000/svg\"\tclass='&n;'>\r\n"
      "  <metadata><tickstone xmlns=\"urn:t\"><text id=\"x\" value=\"$hour\"/></tickstone></metadata>\r\n"
      "  <text id=\"h\" x='1'>";
  // The second text element holds a reference and a non-ASCII character, and must survive because
  // only the element with id `h` is edited.
  const std::string after = "</text>\r\n  <text>&n;\u263a</text>\r\n</svg>\r\n<!-- end -->\r\n";
  EXPECT_EQ(set_element_text(before + "00" + after, "h", "42"), before + "42" + after);
}

// Text that comes from an entity has no bytes of its own in the content, so its range is that of
// `&z;`. The declaration keeps `'00'`, since changing it would alter other uses of the entity.
TEST(SetElementText, TextMadeByAnEntityReplacesTheReference) {
  EXPECT_EQ(set_element_text("<!DOCTYPE s [<!ENTITY z '00'>]><s><text id='t'>&z;</text></s>", "t", "12"),
            "<!DOCTYPE s [<!ENTITY z '00'>]><s><text id='t'>12</text></s>");
}

// The metadata entry with the same id comes first in the source but is passed over. The part keeps
// its own id inside the new group.
TEST(WrapInGroup, PutsAGroupAroundThePartAndNowhereElse) {
  EXPECT_EQ(wrap_in_group("<svg><metadata><tickstone><text id='d' value='$hour'/></tickstone></metadata>"
                          "<text id='d' x='1'>5</text><g/></svg>",
                          "d", "wrap-d"),
            "<svg><metadata><tickstone><text id='d' value='$hour'/></tickstone></metadata>"
            "<g id=\"wrap-d\"><text id='d' x='1'>5</text></g><g/></svg>");
  EXPECT_EQ(wrap_in_group("<svg><text id='d'/></svg>", "d", "w"), "<svg><g id=\"w\"><text id='d'/></g></svg>");
  // An unknown id and source that is not well-formed both give `nullopt`, so the caller cannot
  // tell them apart from the result.
  EXPECT_EQ(wrap_in_group("<svg><text id='d'/></svg>", "e", "w"), std::nullopt);
  EXPECT_EQ(wrap_in_group("<svg><text id='d'>", "d", "w"), std::nullopt);
}

// Unlike the text edit, removal takes each match of an id, not just the first.
TEST(RemoveElements, CutsTheListedElementsAndKeepsTheRest) {
  struct Case {
    std::string_view name, svg;
    Ids ids;
    std::string_view expected;
  };
  // Overlapping ranges must be cut once: with `i` inside `o`, the cut runs from the start of `o`
  // to its end and leaves `4`. Elements made by an entity share the range of their reference, so
  // `k` and `h` together remove `&h;` once. White space around a cut stays, which leaves the blank
  // line in the second row.
  const Case cases[] = {
      {"no ids", "<svg> <g id='a'/> </svg>", {}, "<svg> <g id='a'/> </svg>"},
      {"one element with its content", "<svg>\n  <g id='a'><path/>x</g>\n  <g id='b'/>\n</svg>", {"a"},
       "<svg>\n  \n  <g id='b'/>\n</svg>"},
      {"nested listed elements", "<svg><g id='o'>1<g id='i'>2</g>3</g>4</svg>", {"i", "o"}, "<svg>4</svg>"},
      {"the same id twice in the document", "<svg><g id='a'/>1<g id='a'>x</g>2</svg>", {"a"}, "<svg>12</svg>"},
      {"an id listed twice", "<svg><g id='a'/>1</svg>", {"a", "a"}, "<svg>1</svg>"},
      {"unknown ids are ignored", "<svg><g id='a'/></svg>", {"zz", ""}, "<svg><g id='a'/></svg>"},
      {"the root element", "<?xml version='1.0'?>\n<!-- c -->\n<svg id='r'><g/></svg>\n<!-- t -->\n", {"r"},
       "<?xml version='1.0'?>\n<!-- c -->\n\n<!-- t -->\n"},
      {"id only with a prefix", "<svg xmlns:p='urn:p'><g p:id='a'/></svg>", {"a"},
       "<svg xmlns:p='urn:p'><g p:id='a'/></svg>"},
      {"adjacent elements", "<svg><g id='a'/><g id='b'/><g id='c'/></svg>", {"c", "a"}, "<svg><g id='b'/></svg>"},
      {"elements made by an entity go with their reference",
       "<!DOCTYPE svg [<!ENTITY h \"<g id='h'><g id='k'/></g>\">]><svg>&h;<g id='z'/></svg>", {"k", "h"},
       "<!DOCTYPE svg [<!ENTITY h \"<g id='h'><g id='k'/></g>\">]><svg><g id='z'/></svg>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = remove_elements(c.svg, c.ids);
    // The assertion has to stop the test before `*result` is read, as a failed result holds no
    // value.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(RemoveElements, FailsOnTextThatIsNotWellFormed) {
  auto result = remove_elements("<svg><g id='a'></svg>", Ids{"a"});
  ASSERT_FALSE(result.has_value());
  // `<svg>` takes 5 columns and `<g id='a'>` 10, so the closing tag starts at column 16 and its
  // name at column 18.
  EXPECT_EQ(result.error(), "Failed to parse SVG: mismatched tag at line 1, column 18");
}

TEST(RemoveElements, GroupsNestedAsDeepAsTheNodeLimitAllows) {
  // The root and the trailing `g1` element take the two nodes left over, so the document holds
  // exactly `kMaxNodes`.
  const int depth = static_cast<int>(xml::kMaxNodes) - 2;
  std::string svg = "<svg>";
  for (int i = 0; i < depth; ++i) svg += "<g id='g" + std::to_string(i % 3) + "'>";
  for (int i = 0; i < depth; ++i) svg += "</g>";
  svg += "<g id='g1'/></svg>";
  auto result = remove_elements(svg, Ids{"g1"});
  ASSERT_TRUE(result.has_value());
  // Ids cycle through g0, g1 and g2, so the second group is the outermost match. Its range
  // contains all the deeper ones, and only the first group is left, empty.
  EXPECT_EQ(*result, "<svg><g id='g0'></g></svg>");
}

TEST(CollectElementRanges, EveryMatchInDocumentOrder) {
  const std::string svg = "<svg><g id='b'><g id='a'/></g><g id='a'>x</g></svg>";
  const auto document = xml::Document::parse(svg);
  ASSERT_TRUE(document.has_value());
  // Ranges are byte offsets with an exclusive end: `b` runs from 5 to 30 and the next element
  // starts at 30. The order follows the start in the source, not the id list, and the nested range
  // 15 to 26 is reported beside the one that contains it.
  EXPECT_EQ(collect_element_ranges(*document, Ids{"a", "b"}),
            (std::vector<xml::ByteRange>{{5, 30}, {15, 26}, {30, 45}}));
}

}  // namespace
}  // namespace tickstone::svg
