#pragma once

// The face's look for a clock time: which parts are hidden, their colours,
// the clock's size, and the fade from the previous look. Most refreshes end
// at a cheap test that finds nothing changed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "tickstone/formula/value_expression.h"
#include "tickstone/metadata/face_metadata.h"

namespace tickstone::metadata {

// One look of the face.
struct ClockStyle {
  std::string svg;                    // the drawing with the look's colours
  std::string background;             // the same without clock elements, markers and hidden parts
  std::vector<ClockElement> elements;  // the visible clock elements, in document order
  Fade fade;                          // over which the old look fades out
  float size = 0.9f;                  // the clock's share of the surface, 0.1 to 1.0
};

// The style evaluation of one face, owned by its renderer.
struct StyleState {
  StyleState(std::string svg, FaceMetadata metadata) : svg(std::move(svg)), metadata(std::move(metadata)) {}

  std::string svg;  // as loaded; every look is made from it
  FaceMetadata metadata;
  // One value per action as the last refresh computed them; none before the
  // first refresh or after the owner cleared it (the next refresh then gives
  // a look without comparing).
  std::optional<std::vector<std::optional<formula::FormulaValue>>> last_values;
  float last_size = 0;
};

struct Unchanged {};
// The recolouring failed; the caller keeps the old look.
struct StyleFailure {
  std::string message;
};
using StyleOutcome = std::variant<Unchanged, StyleFailure, ClockStyle>;

[[nodiscard]] StyleOutcome refresh_style(StyleState& state, formula::ClockTime time);

// True when an action formula or the size formula fails without a clock time.
[[nodiscard]] bool needs_clock_time(const FaceMetadata& metadata);
// The action's value when its formula gives the kind the action needs.
[[nodiscard]] std::optional<formula::FormulaValue> evaluate_action(const Action& action, formula::ClockTime time);
// The size formula's percent, limited to 10..100, as a fraction; nothing
// without a size formula or when it fails or gives no number.
[[nodiscard]] std::optional<float> size_fraction(const FaceMetadata& metadata, formula::ClockTime time);
// The longest fade among the actions whose values changed.
[[nodiscard]] Fade longest_changed_fade(const FaceMetadata& metadata,
                                        std::span<const std::optional<formula::FormulaValue>> new_values,
                                        std::span<const std::optional<formula::FormulaValue>> previous_values);

}  // namespace tickstone::metadata
