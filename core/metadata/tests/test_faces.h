/*
 * Builds SVG faces in memory or reads them from disk, and runs them through the parser for tests.
 * The text from either source can go to parse_ok, which hands back plain metadata and turns a
 * parse error into an exception, so callers need not unwrap a result. Warnings do not show in that
 * result; they are read from a log capture instead.
 */
#pragma once

// Small faces for the metadata tests.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tickstone/log/log.h"
#include "tickstone/metadata/parser.h"

namespace tickstone::metadata::testing {

inline constexpr std::string_view kParserTarget = "tickstone_core::metadata::parser";

// A 200 by 200 drawing with one `tickstone` element holding `children`.
inline std::string face(std::string_view children, std::string_view tickstone_attributes = "",
                        std::string_view drawing = "", std::string_view svg_attributes = "") {
  // Both attribute arguments are pasted straight after the preceding text, so a non-empty one must
  // start with a space. Nothing is escaped.
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"{}>)"
      R"(<metadata><tickstone{}>{}</tickstone></metadata>{}</svg>)",
      svg_attributes, tickstone_attributes, children, drawing);
}

inline std::vector<std::string> parser_warnings(const tickstone::log::Capture& capture) {
  return capture.messages(kParserTarget, tickstone::log::Level::Warn);
}

inline FaceMetadata parse_ok(std::string_view svg, const settings::OptionMap& settings = {}) {
  auto metadata = parse_metadata(svg, settings);
  if (!metadata) throw std::runtime_error("parse_metadata failed: " + metadata.error());
  return std::move(*metadata);
}

}  // namespace tickstone::metadata::testing

#include <fstream>
#include <sstream>

namespace tickstone::metadata::testing {

// A face file of tests/faces.
inline std::string face_file(std::string_view name) {
  std::ifstream in(std::string(TICKSTONE_SOURCE_DIR) + "/core/metadata/tests/faces/" + std::string(name),
                   std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string, not an error.
  text << in.rdbuf();
  return text.str();
}

}  // namespace tickstone::metadata::testing
