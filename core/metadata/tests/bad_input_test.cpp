// Faces are outside input: none of these may crash, hang or grow without bound.

#include <gtest/gtest.h>

#include "test_faces.h"
#include "tickstone/metadata/style.h"

namespace tickstone::metadata {
namespace {

using testing::face;
using testing::parse_ok;
using testing::parser_warnings;
using tickstone::log::Capture;

// Reserves the full length first, as the tests below build texts of a megabyte.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(BadInput, GroupsNestedAsDeepAsTheNodeLimitAllows) {
  // The 20 nodes left over make room for the rest of the face around the groups, so this drawing
  // stays within the limit.
  const std::size_t depth = xml::kMaxNodes - 20;
  const std::string groups =
      repeated("<g>", depth) + R"(<rect id="m" width="1" height="1"/>)" + repeated("</g>", depth);
  const FaceMetadata plain = parse_ok(face(R"(<rotate id="h" value="1"/>)", "", groups));
  EXPECT_EQ(plain.elements.size(), 1u);
  // With a marker to resolve the SVG parser sees the nesting too; a refusal is fine, a crash is not.
  const auto marked = parse_metadata(face(R"(<sprite id="s" value="1" glyphs="d" at="m"/>)", "", groups), {});
  // Both outcomes pass, but a refusal must come from the marker step and not from the reader,
  // which accepted the same nesting above.
  if (!marked) {
    EXPECT_TRUE(marked.error().starts_with("Failed to parse SVG for markers: ")) << marked.error();
  }
  // Deeper than that, the reader stops at the limit.
  EXPECT_EQ(parse_metadata(face("", "", repeated("<g>", xml::kMaxNodes) + repeated("</g>", xml::kMaxNodes)), {}).error(),
            "Failed to parse SVG: the document holds more than 10000 nodes (elements, texts and comments), the limit");
}

// The repeated pieces come to 8000 elements, below the reader's limit of 10000 nodes, so the whole
// face is read.
TEST(BadInput, ThousandsOfTickstoneChildren) {
  Capture capture;
  const FaceMetadata metadata =
      parse_ok(face(repeated(R"(<show id="a b" value="true"/><hand/>)", 3000) +
                    repeated(R"(<tickstone><text id="t" value="1"/></tickstone>)", 1000)));
  EXPECT_EQ(metadata.actions.size(), 3000u);
  EXPECT_EQ(metadata.elements.size(), 1000u);
  // As many warnings as there are hand children and nested tickstone elements together, 3000 +
  // 1000; the text elements inside the nested ones are still read.
  EXPECT_EQ(parser_warnings(capture).size(), 4000u);

  StyleState state(face(""), metadata);
  const StyleOutcome first = refresh_style(state, {1, 2, 3, 4});
  ASSERT_TRUE(std::holds_alternative<LookRequest>(first));
  EXPECT_TRUE(make_look(std::get<LookRequest>(first)));
  // A later second changes nothing, since the actions hold the constant "true".
  EXPECT_TRUE(std::holds_alternative<Unchanged>(refresh_style(state, {1, 2, 4, 4})));
}

TEST(BadInput, MegabyteIdListAndHugeAttributes) {
  Capture capture;
  // 5 bytes 200,000 times, a list of one megabyte that names the same id throughout.
  const std::string ids = repeated("part ", 200'000);
  const std::string digits = repeated("9", 1'000'000);
  const FaceMetadata metadata = parse_ok(face(
      fmt::format(R"(<show id="{}" value="false"/>)"
                  R"(<show id="a" value="true" fade="{}"/>)"
                  R"(<rotate id="h" value="1" center-x="{}" center-y="1"/>)"
                  R"(<option name="o" value="{}"/>)",
                  ids, digits, digits, digits),
      "", R"(<g id="h"/>)"));
  // The show whose fade overflows is dropped whole, which leaves the one with the long id list.
  ASSERT_EQ(metadata.actions.size(), 1u);
  // Reading keeps the duplicates; they are merged later, when make_look collects the ids to hide.
  EXPECT_EQ(metadata.actions[0].ids.size(), 200'000u);
  // The fade and the option overflow; the centre is read as infinity.
  ASSERT_EQ(parser_warnings(capture).size(), 2u);
  ASSERT_EQ(metadata.elements.size(), 1u);

  // Pairs the metadata with another drawing, one that has a group to hide and a group to leave
  // alone, so that both effects can be seen in the background.
  StyleState state(face("", "", R"(<g id="part"/><g id="kept"/>)"), metadata);
  const auto outcome = refresh_style(state, {0, 0, 0, 0});
  ASSERT_TRUE(std::holds_alternative<LookRequest>(outcome));
  const auto made = make_look(std::get<LookRequest>(outcome));
  ASSERT_TRUE(made) << made.error();
  const ClockStyle& style = *made;
  EXPECT_EQ(style.background.find(R"(id="part")"), std::string::npos);
  EXPECT_NE(style.background.find(R"(id="kept")"), std::string::npos);
}

TEST(BadInput, EntityTricks) {
  // Exponential expansion is refused by the XML reader.
  std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY l0 "ha">)";
  // Each entity refers to the previous one eight times, so l19 would expand to 8^19 copies of
  // "ha", which is 2^58 bytes.
  for (int i = 1; i < 20; ++i) laughs += fmt::format(R"(<!ENTITY l{} "&l{};&l{};&l{};&l{};&l{};&l{};&l{};&l{};">)", i,
                                                     i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1);
  laughs += R"(]><svg><tickstone><option name="o" value="&l19;"/></tickstone></svg>)";
  const auto result = parse_metadata(laughs, {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to parse SVG: ")) << result.error();

  // External entities are never loaded.
  const std::string external =
      R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file:///etc/hostname">]>)"
      R"(<svg><tickstone><text id="&x;" value="1"/><sprite id="s" value="1">&x;</sprite></tickstone></svg>)";
  Capture capture;
  const auto read = parse_metadata(external, {});
  // Refusing the document is as good as reading it. If it is read, the text id may be empty but
  // must not hold anything from the file.
  if (read) {
    for (const ClockElement& element : read->elements) EXPECT_TRUE(element.id == "s" || element.id.empty());
  }
}

// A parser that recursed for each parenthesis without a limit could run out of stack here. The
// face itself must be read either way, since a refused formula costs just its own element.
TEST(BadInput, DeeplyNestedFormulaIsRefusedOrRead) {
  Capture capture;
  const std::string nested = repeated("(", 100'000) + "1" + repeated(")", 100'000);
  const auto metadata = parse_metadata(face(fmt::format(R"(<text id="t" value="{}"/>)", nested)), {});
  ASSERT_TRUE(metadata);
  EXPECT_LE(metadata->elements.size(), 1u);
}

}  // namespace
}  // namespace tickstone::metadata

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tickstone::metadata {
namespace {

// Every seed of the fuzz target and every input it ever crashed on.
TEST(BadInput, FuzzSeedsAndRegressionsReplay) {
  const std::filesystem::path root = std::filesystem::path(TICKSTONE_SOURCE_DIR) / "core/metadata/fuzz";
  std::size_t replayed = 0;
  // A missing folder makes directory_iterator throw, so the test fails instead of passing with
  // nothing replayed.
  for (const char* folder : {"corpus/metadata_fuzzer", "regressions"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || entry.path().filename() == ".keep") continue;
      // Binary mode hands the parser the exact bytes of the input, with no line ending conversion.
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      Capture capture;
      auto metadata = parse_metadata(text.str(), {{"size", 90}});
      if (metadata) {
        StyleState state(text.str(), std::move(*metadata));
        // One state serves both times, so the second refresh also compares against remembered
        // values and looks for a fade.
        for (const formula::ClockTime time : {formula::ClockTime{13, 59, 59, 999}, formula::ClockTime{0, 0, 30, 0}}) {
          const StyleOutcome outcome = refresh_style(state, time);
          // The result is dropped on purpose: an error is an acceptable answer to such input, a
          // crash is not.
          if (const auto* request = std::get_if<LookRequest>(&outcome)) (void)make_look(*request);
        }
      }
      ++replayed;
    }
  }
  // Guards against folders that exist but are nearly empty. Inputs that the reader refuses count
  // too.
  EXPECT_GE(replayed, 3u);
}

}  // namespace
}  // namespace tickstone::metadata
