#pragma once

// Reads a face's `tickstone` metadata into its options, actions, moving parts
// and size. A problem of one child or one option is a warning (target
// "tickstone_core::metadata::parser") and only that is left out; the face
// fails only when the text is not XML or a pivot or marker cannot be resolved.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/metadata/face_metadata.h"
#include "tickstone/settings/option_value.h"
#include "tickstone/xml/document.h"

namespace tickstone::metadata {

// All the formula text of one face that is compiled. Real faces hold 1 to
// 3 kB of formulas; at this limit compiling them takes about 50 ms on the
// event-loop thread, and every frame evaluates them. A formula past it is
// left out with its child: "the face's formulas hold more than 65536 bytes
// together, the limit".
inline constexpr std::size_t kMaxFaceFormulaBytes = 64 * 1024;

// `settings` are the face's stored option values after the settings chain;
// they are merged into the options the face declares.
[[nodiscard]] std::expected<FaceMetadata, std::string> parse_metadata(std::string_view svg,
                                                                        const settings::OptionMap& settings);

// The `id` attribute split at white space, or "it needs id".
[[nodiscard]] std::expected<std::vector<std::string>, std::string> parse_id_list(const xml::Node& element);

// The `fade` attribute in milliseconds (none without one), or
// "fade must be a whole number of milliseconds, got '...'".
[[nodiscard]] std::expected<Fade, std::string> parse_fade(const xml::Node& element);

// Both texts give a placement, neither gives none, one alone gives
// "glyphs and at must be given together".
[[nodiscard]] std::expected<std::optional<GlyphPlacement>, std::string> make_glyph_placement(
    const std::optional<std::string>& glyphs, const std::optional<std::string>& at, Fade fade);

// The numbers of a viewBox text, separated by white space and commas; nothing
// when a piece is not a number.
[[nodiscard]] std::optional<std::vector<float>> collect_view_box_numbers(std::string_view view_box);

}  // namespace tickstone::metadata
