#pragma once

// The face's look for a clock time: which parts are hidden, their colours,
// the clock's size, and the fade from the previous look. Working it out has
// two halves: refresh_style, the cheap test on the event-loop thread, finds
// whether the look has changed (most refreshes end there) and gives the
// values of the new one; make_look, on a job thread, recolours the drawing
// and cuts it into its background, work that grows with the face.

#include <cstdint>
#include <expected>
#include <memory>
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

// The face as loaded, that every look is made from. Shared read-only by the
// event-loop thread, which evaluates its formulas, and the job threads that
// make its looks (compiled formulas are immutable).
struct FaceDrawing {
  std::string svg;
  FaceMetadata metadata;
};

// A look to make: what refresh_style found changed.
struct LookRequest {
  std::shared_ptr<const FaceDrawing> face;
  std::vector<std::optional<formula::FormulaValue>> values;  // one per action, none where it failed
  Fade fade;
  float size = 0.9f;
};

// The style evaluation of one face, owned by its renderer.
struct StyleState {
  StyleState(std::string svg, FaceMetadata metadata)
      : face(std::make_shared<const FaceDrawing>(FaceDrawing{std::move(svg), std::move(metadata)})) {}

  [[nodiscard]] const std::string& svg() const { return face->svg; }
  [[nodiscard]] const FaceMetadata& metadata() const { return face->metadata; }

  std::shared_ptr<const FaceDrawing> face;
  // One value per action as the last refresh computed them; none before the
  // first refresh or after the owner cleared it (the next refresh then gives
  // a look without comparing).
  std::optional<std::vector<std::optional<formula::FormulaValue>>> last_values;
  float last_size = 0;
};

struct Unchanged {};
using StyleOutcome = std::variant<Unchanged, LookRequest>;

// Evaluates the actions and the size and compares them with the last
// refresh's; records them when they differ. Costs what the formulas do,
// whatever the size of the drawing.
[[nodiscard]] StyleOutcome refresh_style(StyleState& state, formula::ClockTime time);

// The look's drawing: recoloured for its tint and fill actions, cut into its
// background, its hidden parts left out. Any thread. Fails as
// svg::recolor_svg does ("Failed to parse SVG: {}", or its limit on colour
// values); whoever asked keeps the old look.
[[nodiscard]] std::expected<ClockStyle, std::string> make_look(const LookRequest& request);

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
