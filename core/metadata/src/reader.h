#pragma once

// Shared pieces of the metadata reader's source files.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/log/log.h"
#include "tickstone/metadata/face_metadata.h"
#include "tickstone/settings/option_value.h"
#include "tickstone/xml/document.h"

namespace tickstone::metadata {

inline const tickstone::log::Target& parser_log() {
  static const tickstone::log::Target target("tickstone_core::metadata::parser");
  return target;
}

// What the children of the `tickstone` elements add to, with the merged
// options that every formula is compiled with.
struct ReadState {
  const settings::OptionMap& options;
  std::vector<ClockElement> elements;
  std::vector<Action> actions;
  // The bytes of formula text compiled so far, at most kMaxFaceFormulaBytes.
  std::size_t formula_bytes = 0;
};

// ValueExpression::compile with the merged options, within the face's
// budget of formula text.
[[nodiscard]] std::expected<formula::ValueExpression, std::string> compile_formula(ReadState& state,
                                                                                   std::string_view text);

// The attribute written without a prefix, as the XML reader delivers it.
[[nodiscard]] inline std::optional<std::string> attribute_text(const xml::Node& element, std::string_view name) {
  if (const xml::Attribute* attribute = element.attribute(name)) return attribute->value;
  return std::nullopt;
}

// ' id="h1"' for an element with an `id` attribute, "" without one.
[[nodiscard]] std::string id_suffix(const xml::Node& element);

// Reads a `rotate`, `text` or `sprite` child into the state, or gives the reason.
[[nodiscard]] std::expected<void, std::string> read_element(ReadState& state, const xml::Node& child);

// Reads a `digital-clock` child; the parts' own failures are logged here.
[[nodiscard]] std::expected<void, std::string> read_digital_clock(ReadState& state, const xml::Document& document,
                                                                  xml::NodeId clock);

// Resolves centres, pivots and glyph markers into drawing coordinates.
[[nodiscard]] std::expected<void, std::string> resolve_markers(std::string_view svg,
                                                               std::vector<ClockElement>& elements);

}  // namespace tickstone::metadata
