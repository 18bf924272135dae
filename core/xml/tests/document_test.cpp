/*
 * Checks the XML parser from outside: source strings go into Document::parse, and the flat node
 * list, attributes and byte ranges that come back are compared. The range tests cut the source
 * with slice, so an expectation shows the bytes a range covers instead of bare offsets. Node ids
 * are positions in document order, with the root at 0 and the first node of the source at 1. Later
 * tests look at failures and at the limits on nodes, attributes and expanded bytes, with sources
 * built to land on a limit or just past it.
 */
#include "tickstone/xml/document.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tickstone::xml {
namespace {

// Ranges are half open, with end one past the last byte. The view points into text, which must
// outlive it.
std::string_view slice(std::string_view text, ByteRange range) {
  return text.substr(range.start, range.end - range.start);
}

Document parse_ok(std::string_view text) {
  auto document = Document::parse(text);
  // This check doesn't stop the test, but value() throws on a failed parse, so the caller goes no
  // further.
  EXPECT_TRUE(document.has_value()) << document.error();
  return std::move(document).value();
}

// Every node of a document as "kind name: source bytes of its range".
std::vector<std::string> describe(std::string_view text) {
  const Document document = parse_ok(text);
  std::vector<std::string> lines;
  for (const Node& node : document.nodes().subspan(1)) {
    // Indexed by the numeric value of NodeKind, so the order must match that enum. Texts and
    // comments have an empty name, hence lines such as "text : one".
    static constexpr const char* kKinds[] = {"root", "element", "text", "comment", "pi"};
    lines.push_back(std::string(kKinds[static_cast<int>(node.kind)]) + " " + node.local_name + ": " +
                    std::string(slice(text, node.range)));
  }
  return lines;
}

// The XML declaration and the line breaks outside svg give no node, and the empty text element has
// no text child. An element's range runs to the end of its end tag, so it contains the ranges of
// its children.
TEST(Ranges, CoverEachNodesOwnMarkupInDocumentOrder) {
  const std::string text =
      "<?xml version=\"1.0\"?>\n<!-- before -->\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"a\">one<rect/>two</g><text></text>"
      "<?pi data?><!--in--></svg>\n";
  EXPECT_EQ(describe(text), (std::vector<std::string>{
                                "comment : <!-- before -->",
                                "element svg: <svg xmlns=\"http://www.w3.org/2000/svg\"><g id=\"a\">one<rect/>two</g>"
                                "<text></text><?pi data?><!--in--></svg>",
                                "element g: <g id=\"a\">one<rect/>two</g>",
                                "text : one",
                                "element rect: <rect/>",
                                "text : two",
                                "element text: <text></text>",
                                "pi pi: <?pi data?>",
                                "comment : <!--in-->",
                            }));
}

TEST(Ranges, TextPiecesMergeIntoOneNodeWithReferencesAndCdata) {
  const std::string text = "<!DOCTYPE t [<!ENTITY e 'ent'>]><t>a&amp;b&#x263A;&e;<![CDATA[<x>]]>\r\nz</t>";
  const Document document = parse_ok(text);
  // The root, t and one text: the document type gives no node, and references and CDATA don't
  // split the text.
  ASSERT_EQ(document.nodes().size(), 3u);
  const Node& node = document.node(2);
  EXPECT_EQ(node.kind, NodeKind::Text);
  EXPECT_EQ(slice(text, node.range), "a&amp;b&#x263A;&e;<![CDATA[<x>]]>\r\nz");
  // The range keeps the source spelling while text is decoded: &e; becomes ent, the CDATA markers
  // go, and \r\n becomes a single \n.
  EXPECT_EQ(node.text, "a&b\u263Aent<x>\nz");
}

TEST(Ranges, CdataAloneKeepsItsMarkers) {
  EXPECT_EQ(describe("<t><![CDATA[12]]></t>"),
            (std::vector<std::string>{"element t: <t><![CDATA[12]]></t>", "text : <![CDATA[12]]>"}));
}

// Nodes from an expansion have no markup of their own at the place of use, so g, path and the text
// share the six bytes of &hand;. Ranges of different nodes can therefore be equal.
TEST(Ranges, NodesMadeByAnEntityHaveTheReferenceAsTheirRange) {
  const std::string text =
      "<!DOCTYPE svg [<!ENTITY hand \"<g id='h'><path d='M0 0'/>tip</g>\">]>"
      "<svg>&hand;<g id='after'/></svg>";
  EXPECT_EQ(describe(text), (std::vector<std::string>{
                                "element svg: <svg>&hand;<g id='after'/></svg>",
                                "element g: &hand;",
                                "element path: &hand;",
                                "text : &hand;",
                                "element g: <g id='after'/>",
                            }));
  const Document document = parse_ok(text);
  ASSERT_EQ(document.node(2).attributes.size(), 1u);
  EXPECT_EQ(document.node(2).attributes[0].value, "h");
  EXPECT_FALSE(document.node(2).attributes[0].value_range.has_value());
}

// Ranges count bytes, not characters: in UTF-8 the attribute value takes 2 + 3 bytes and the text
// 2 + 4.
TEST(Ranges, MultiByteCharactersStayWhole) {
  const std::string text = "<t a=\"\u00e9\u263a\">\u00fc\U0001F600</t>";
  const Document document = parse_ok(text);
  EXPECT_EQ(slice(text, document.node(2).range), "\u00fc\U0001F600");
  EXPECT_EQ(slice(text, *document.node(1).attributes[0].value_range), "\u00e9\u263a");
}

TEST(Attributes, NamespacesValuesAndRawSpans) {
  const std::string text =
      "<!DOCTYPE svg [<!ATTLIST use kind CDATA 'fixed'>]>"
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' xmlns:t='urn:t'>"
      "<use t:id=\"no\" xlink:href = '#g' \n id=\"a&amp;b\" style='fill: #abc'/></svg>";
  const Document document = parse_ok(text);
  const Node& use = document.node(2);
  EXPECT_EQ(use.namespace_uri, kSvgNamespace);
  EXPECT_EQ(use.local_name, "use");
  // Four written attributes in source order, then the one the ATTLIST adds. The namespace
  // declarations sit on svg and don't count here.
  ASSERT_EQ(use.attributes.size(), 5u);

  struct Expected {
    std::string_view ns, name, value, raw;
  };
  const Expected expected[] = {
      {"urn:t", "id", "no", "no"},
      {kXlinkNamespace, "href", "#g", "#g"},
      {"", "id", "a&b", "a&amp;b"},
      {"", "style", "fill: #abc", "fill: #abc"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const Attribute& attribute = use.attributes[i];
    EXPECT_EQ(attribute.namespace_uri, expected[i].ns);
    EXPECT_EQ(attribute.local_name, expected[i].name);
    EXPECT_EQ(attribute.value, expected[i].value);
    ASSERT_TRUE(attribute.value_range.has_value());
    EXPECT_EQ(slice(text, *attribute.value_range), expected[i].raw);
  }
  // A default from the document type has no bytes in the source.
  EXPECT_EQ(use.attributes[4].local_name, "kind");
  EXPECT_EQ(use.attributes[4].value, "fixed");
  EXPECT_FALSE(use.attributes[4].value_range.has_value());

  // A lookup by name alone matches only attributes without a namespace: it passes over t:id, which
  // comes first, and doesn't find xlink:href.
  EXPECT_EQ(use.attribute("id")->value, "a&b");
  EXPECT_EQ(use.attribute("urn:t", "id")->value, "no");
  EXPECT_EQ(use.attribute(kXlinkNamespace, "href")->value, "#g");
  EXPECT_EQ(use.attribute("href"), nullptr);
}

// The space, bar, caret and hash belong to the URI; none may be taken as the border between the
// URI and the local name.
TEST(Attributes, NamespaceUriMayHoldAnyCharacter) {
  const Document document = parse_ok("<a xmlns:p='urn:x y|z^#'><p:b p:c='1'/></a>");
  EXPECT_EQ(document.node(2).namespace_uri, "urn:x y|z^#");
  EXPECT_EQ(document.node(2).attributes[0].namespace_uri, "urn:x y|z^#");
}

TEST(Tree, ParentsChildrenAndIdLookup) {
  // Ids in document order: svg 1, the first x 2, y 3, the text t 4, the second x 5, the last g 6.
  const Document document = parse_ok("<svg><g id='x'><g id='y'/>t</g><g id='x'/><g t:id='z' xmlns:t='u'/></svg>");
  EXPECT_EQ(document.root_element(), 1u);
  std::vector<NodeId> children(document.children(1).begin(), document.children(1).end());
  EXPECT_EQ(children, (std::vector<NodeId>{2, 5, 6}));
  std::vector<NodeId> grandchildren(document.children(2).begin(), document.children(2).end());
  EXPECT_EQ(grandchildren, (std::vector<NodeId>{3, 4}));
  EXPECT_EQ(document.node(3).parent, 2u);
  // One past the last descendant: the subtree of node 2 is nodes 2 to 4.
  EXPECT_EQ(document.node(2).subtree_end, 5u);
  // Of two equal ids the first in document order wins. An id in a namespace, such as t:id, isn't
  // found, and case counts.
  EXPECT_EQ(document.find_element_by_id("x"), NodeId{2});
  EXPECT_EQ(document.find_element_by_id("y"), NodeId{3});
  EXPECT_EQ(document.find_element_by_id("z"), std::nullopt);
  EXPECT_EQ(document.find_element_by_id("X"), std::nullopt);
}

TEST(Tree, ElementsNestedAsDeepAsTheNodeLimitAllows) {
  // One node of the limit is kept for the text at the bottom: 9,999 elements and a text make
  // 10,000.
  constexpr int kDepth = static_cast<int>(kMaxNodes) - 1;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<g>";
  text += "x";
  for (int i = 0; i < kDepth; ++i) text += "</g>";
  const Document document = parse_ok(text);
  // The limit leaves out the root at 0, hence one node more than kMaxNodes.
  ASSERT_EQ(document.nodes().size(), std::size_t{kDepth} + 2);
  const Node& deepest = document.node(kDepth);
  EXPECT_EQ(deepest.parent, NodeId{kDepth - 1});
  EXPECT_EQ(slice(text, deepest.range), "<g>x</g>");
  EXPECT_EQ(document.node(kDepth + 1).text, "x");
}

TEST(Errors, TellTheReasonAndWhere) {
  struct Case {
    std::string_view text, message;
  };
  // Lines and columns count from 1. In the second case <svg><g> takes eight columns, so column 11
  // is the name after the </ of the wrong end tag; in the fifth, column 10 is the second x.
  const Case cases[] = {
      {"", "no element found at line 1, column 1"},
      {"<svg><g></svg>", "mismatched tag at line 1, column 11"},
      {"<svg>\n  <g>&nope;</g></svg>", "undefined entity at line 2, column 6"},
      {"<a/><b/>", "junk after document element at line 1, column 5"},
      {"<a x='1' x='2'/>", "duplicate attribute at line 1, column 10"},
      {"<p:a/>", "unbound prefix at line 1, column 1"},
      {"<a>\xff</a>", "not well-formed (invalid token) at line 1, column 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto document = Document::parse(c.text);
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error(), c.message);
  }
}

// Each of e1 to e9 holds ten references to the entity before it, so the single &e9; stands for
// 10^9 copies of leaf.
std::string entity_bomb(std::string_view leaf) {
  std::string text = "<!DOCTYPE bomb [<!ENTITY e0 \"" + std::string(leaf) + "\">";
  for (int i = 1; i < 10; ++i) {
    text += "<!ENTITY e" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) text += "&e" + std::to_string(i - 1) + ";";
    text += "\">";
  }
  return text + "]><bomb>&e9;</bomb>";
}

TEST(Errors, EntityBombsAreStopped) {
  auto text_bomb = Document::parse(entity_bomb("lol"));
  ASSERT_FALSE(text_bomb.has_value());
  EXPECT_TRUE(text_bomb.error().starts_with("limit on input amplification factor (from DTD and entities) breached"))
      << text_bomb.error();
  // Elements from entities count as nodes, long before expat's guard starts.
  EXPECT_EQ(Document::parse(entity_bomb("<g/><g/>")),
            std::unexpected(std::string("the document holds more than 10000 nodes (elements, texts and comments), the limit")));
}

// A document of `count` nodes below the root element, made of `unit`.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string text = "<svg>";
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text + "</svg>";
}

// A document at or over a limit, and the error it gives (none: it parses).
struct LimitRow {
  std::string name;
  std::string text;
  std::optional<std::string> error;
};

void expect_parses(std::span<const LimitRow> rows) {
  for (const LimitRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto document = Document::parse(row.text);
    if (row.error) {
      // Equal only when the parse failed with exactly this message.
      EXPECT_EQ(document, std::unexpected(*row.error));
    } else {
      EXPECT_TRUE(document.has_value()) << document.error();
    }
  }
}

TEST(Limits, NodesAndAttributesUpToTheLimitAndNoMore) {
  const std::string nodes_over =
      "the document holds more than 10000 nodes (elements, texts and comments), the limit";
  const std::string attributes_over = "the document holds more than 50000 attributes, the limit";
  // The root element is a node of its own; an attribute "a" and a
  // namespace declaration count alike.
  const std::size_t nodes = kMaxNodes - 1;
  // Rounded up past the limit: 50,000 / 9,999 gives 5, and five each would make only 49,995, so
  // six are used for 59,994. With svg the elements come to exactly 10,000 nodes, so the node limit
  // doesn't fire first.
  const std::size_t per_element = kMaxAttributes / nodes + 1;
  std::string many_attributes = "<g";
  // The number keeps the names distinct, as a repeated attribute is an error of its own.
  for (std::size_t i = 0; i < per_element; ++i) many_attributes += " a" + std::to_string(i) + "=''";
  many_attributes += "/>";
  std::string many_declarations = "<g";
  for (std::size_t i = 0; i < per_element; ++i) many_declarations += " xmlns:p" + std::to_string(i) + "='u'";
  many_declarations += "/>";
  // The first row has 9,999 elements and svg, exactly 10,000 nodes. The third has 5,001 units of
  // two nodes each, 10,003 with svg. Processing instructions count too, although the message
  // doesn't name them.
  const LimitRow rows[] = {
      {"elements at the limit", repeated("<g/>", nodes), std::nullopt},
      {"elements over the limit", repeated("<g/>", nodes + 1), nodes_over},
      {"texts and elements over the limit", repeated("<g/>x", (nodes + 1) / 2 + 1), nodes_over},
      {"comments over the limit", repeated("<!---->", nodes + 1), nodes_over},
      {"processing instructions over the limit", repeated("<?p?>", nodes + 1), nodes_over},
      {"attributes over the limit", repeated(many_attributes, nodes), attributes_over},
      {"namespace declarations over the limit", repeated(many_declarations, nodes), attributes_over},
  };
  expect_parses(rows);
  // All 50,000 sit on one element: the limit is for the document, with no lower one per element.
  std::string at_limit = "<svg";
  for (std::size_t i = 0; i < kMaxAttributes; ++i) at_limit += " a" + std::to_string(i) + "=''";
  EXPECT_TRUE(Document::parse(at_limit + "/>").has_value());
}

// A document whose `count` <g/> elements each take the default `name` =
// `value` from its document type, with `padding` blanks in the document type.
std::string with_defaults(std::size_t count, std::string_view name, std::size_t value_bytes, std::size_t padding = 0) {
  // The blanks add to the source size but to nothing the tree holds, so each lowers the measured
  // expansion by a byte.
  return "<!DOCTYPE svg [" + std::string(padding, ' ') + "<!ATTLIST g " + std::string(name) + " CDATA '" +
         std::string(value_bytes, 'v') + "'>]>" + repeated("<g/>", count);
}

// A document whose ids are made of `references` references to a 10,000-byte
// entity, after a comment of `padding` bytes that keeps expat's guard, which
// weighs what entities make against the text read so far, from stopping it
// first.
std::string with_entity_ids(std::size_t references, std::size_t padding) {
  std::string text = "<!DOCTYPE svg [<!ENTITY a '" + std::string(1000, 'a') + "'><!ENTITY b '";
  for (int i = 0; i < 10; ++i) text += "&a;";
  text += "'>]><svg><!--" + std::string(padding, ' ') + "-->";
  for (std::size_t i = 0; i < references; ++i) text += "<g id='&b;" + std::to_string(i) + "'/>";
  return text + "</svg>";
}

TEST(Limits, EntitiesAndDefaultsAddUpToTheLimitAndNoMore) {
  const std::string over =
      "the document's entities and attribute defaults add more than 1048576 bytes to its names, texts and attribute "
      "values, the limit";
  // Each <g/> holds its name, the default's name and its value; the root
  // its name. The padding makes the sum exactly the text's size and the limit.
  constexpr std::size_t kCount = 17;
  const auto excess = [&](std::size_t value_bytes) {
    const std::size_t held = 3 + kCount * (2 + value_bytes);
    // Signed, because a short value holds less than the source spells out: an empty one gives 37
    // bytes held against 119 read, or -82.
    return static_cast<std::ptrdiff_t>(held) -
           static_cast<std::ptrdiff_t>(with_defaults(kCount, "d", value_bytes).size());
  };
  // Every byte of the value adds kCount - 1 bytes more than the text has;
  // 1 to kCount - 1 blanks of padding then take the excess down to the limit.
  const std::size_t value_bytes =
      static_cast<std::size_t>(static_cast<std::ptrdiff_t>(kMaxExpansionBytes) - excess(0)) / (kCount - 1) + 1;
  // In numbers: (1,048,576 + 82) / 16 + 1 is 65,542 value bytes, whose excess is 1,048,590, so 14
  // blanks bring it to the limit.
  const std::size_t padding = static_cast<std::size_t>(excess(value_bytes)) - kMaxExpansionBytes;
  // The row a byte over the limit uses padding - 1, which would wrap around at zero.
  ASSERT_GE(padding, 1u);
  ASSERT_LE(padding, kCount - 1);
  // The 110 references stand side by side and merge into one text of 1,100,000 bytes, so the node
  // limit plays no part.
  std::string text_entities = "<!DOCTYPE svg [<!ENTITY a '" + std::string(10000, 'a') + "'>]><svg><!--" +
                              std::string(30000, ' ') + "-->";
  for (int i = 0; i < 110; ++i) text_entities += "&a;";
  text_entities += "</svg>";

  // Element counts stay below the node limit, so the byte limit decides. A hundred ids hold about
  // 1,000,000 bytes, which is within it; 110 hold about 1,100,000, still over after some 33,000
  // bytes of source are taken off.
  const LimitRow rows[] = {
      {"defaults at the limit", with_defaults(kCount, "d", value_bytes, padding), std::nullopt},
      {"defaults a byte over the limit", with_defaults(kCount, "d", value_bytes, padding - 1), over},
      // 5,000 elements taking a 100 KB default would hold half a gigabyte.
      {"many defaults", with_defaults(5000, "d", 100000), over},
      {"long default names", with_defaults(1000, std::string(2000, 'n'), 1), over},
      {"entities in ids well within the limit", with_entity_ids(2, 0), std::nullopt},
      {"entities in ids within the limit", with_entity_ids(100, 30000), std::nullopt},
      {"entities in ids over the limit", with_entity_ids(110, 30000), over},
      {"entities in texts over the limit", text_entities, over},
  };
  expect_parses(rows);
  // The ids as the rasteriser reads them, entities expanded: twenty
  // thousand bytes of them from a text of a few hundred.
  const std::string small = with_entity_ids(2, 0);
  EXPECT_LT(small.size(), 1200u);
  const Document document = parse_ok(small);
  std::size_t id_bytes = 0;
  for (const Node& node : document.nodes()) {
    if (const Attribute* id = node.attribute("id")) id_bytes += id->value.size();
  }
  // Two ids, each 10,000 bytes from the entity and one digit.
  EXPECT_EQ(id_bytes, 20002u);
}

// The reference is dropped without an error, unlike the undefined entity in the error cases: only
// the root and t remain, with no text node.
TEST(Errors, ExternalEntitiesAreNeverRead) {
  const Document document =
      parse_ok("<!DOCTYPE t [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><t>&x;</t>");
  EXPECT_EQ(document.nodes().size(), 2u);
}

}  // namespace
}  // namespace tickstone::xml
