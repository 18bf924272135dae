/*
 * Turns a face's metadata and a clock time into a new look, in two steps. refresh_style evaluates
 * the actions and the size, compares them with what StyleState remembers, and answers Unchanged or
 * a LookRequest. make_look then works from that request alone: the values become ids to hide and
 * colours to replace, the drawing is recoloured, and the clock's moving elements are taken out of
 * the background. A formula that fails leaves its action without effect rather than failing the
 * look.
 */
#include "tickstone/metadata/style.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "formula_glue.h"
#include "tickstone/metadata/background_split.h"
#include "tickstone/svg/recolor.h"

namespace tickstone::metadata {
namespace {

using Values = std::vector<std::optional<formula::FormulaValue>>;

constexpr float kDefaultSize = 0.9f;

// Two missing values count as equal, so a formula that keeps failing does not look like a change
// at each refresh.
bool same(const std::optional<formula::FormulaValue>& a, const std::optional<formula::FormulaValue>& b) {
  if (!a || !b) return !a && !b;
  return same_value(*a, *b);
}

struct Edits {
  std::vector<std::string> hidden_ids;
  std::vector<svg::RecolorEntry> recolors;
};

// An id named twice, in one action or in several, is hidden once.
Edits collect_edits(const FaceMetadata& metadata, const Values& values) {
  Edits edits;
  // The views point into the action ids of the metadata, which outlives this set.
  std::unordered_set<std::string_view> hidden;
  const std::size_t count = std::min(values.size(), metadata.actions.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!values[i]) continue;
    const Action& action = metadata.actions[i];
    if (std::holds_alternative<Show>(action.kind)) {
      // Hides on a definite false only. An action without a value was skipped above, so its groups
      // stay as drawn.
      if (boolean_of(*values[i]) != false) continue;
      for (const std::string& id : action.ids) {
        if (hidden.insert(id).second) edits.hidden_ids.push_back(id);
      }
    } else if (const auto color = color_of(*values[i])) {
      if (const auto* tint = std::get_if<Tint>(&action.kind)) {
        edits.recolors.push_back({action.ids, svg::Tint{tint->from, *color}});
      } else {
        edits.recolors.push_back({action.ids, svg::Fill{*color}});
      }
    }
  }
  return edits;
}

}  // namespace

// Tries each formula without a time. One that fails for some other reason also counts as needing
// the clock, so such a face is evaluated again at each refresh.
bool needs_clock_time(const FaceMetadata& metadata) {
  for (const Action& action : metadata.actions)
    if (!action.value.formula()->evaluate(std::nullopt)) return true;
  return metadata.size && !metadata.size->formula()->evaluate(std::nullopt);
}

// Checks the kind as well as the evaluation: a Show must give a boolean, the other kinds a color.
// A number for a Show becomes no value, just like a failure.
std::optional<formula::FormulaValue> evaluate_action(const Action& action, formula::ClockTime time) {
  auto value = action.value.formula()->evaluate(time);
  if (!value) return std::nullopt;
  const ValueKind needed = std::holds_alternative<Show>(action.kind) ? ValueKind::Boolean : ValueKind::Color;
  if (kind_of(*value) != needed) return std::nullopt;
  return std::move(*value);
}

std::optional<float> size_fraction(const FaceMetadata& metadata, formula::ClockTime time) {
  if (!metadata.size) return std::nullopt;
  const auto value = metadata.size->formula()->evaluate(time);
  if (!value) return std::nullopt;
  const auto percent = number_of(*value);
  if (!percent) return std::nullopt;
  // NaN has no nearest bound, and as a size it would shrink the clock to one
  // pixel (and never equal the last size, restyling every frame): it counts
  // as no size, like a formula that fails.
  if (std::isnan(*percent)) return std::nullopt;
  // Percent is held to 10..100 before the division: 250 gives 1.0, 5 gives 0.1.
  double limited = *percent;
  if (limited < 10) limited = 10;
  if (limited > 100) limited = 100;
  return static_cast<float>(limited) / 100.0f;
}

// With fades of 40 ms and 300 ms on two actions that both changed, the result is 300 ms; if just
// the first changed, it is 40 ms. No fade comes back when no changed action has one.
Fade longest_changed_fade(const FaceMetadata& metadata, std::span<const std::optional<formula::FormulaValue>> new_values,
                          std::span<const std::optional<formula::FormulaValue>> previous_values) {
  Fade longest;
  const std::size_t count = std::min({new_values.size(), previous_values.size(), metadata.actions.size()});
  for (std::size_t i = 0; i < count; ++i) {
    const Fade& fade = metadata.actions[i].fade;
    if (!fade || same(new_values[i], previous_values[i])) continue;
    if (!longest || *fade > *longest) longest = fade;
  }
  return longest;
}

StyleOutcome refresh_style(StyleState& state, formula::ClockTime time) {
  const FaceMetadata& metadata = state.metadata();
  // The first refresh must always go on, since there is no earlier look to keep.
  if (state.last_values && !needs_clock_time(metadata)) return Unchanged{};

  Values values;
  values.reserve(metadata.actions.size());
  for (const Action& action : metadata.actions) values.push_back(evaluate_action(action, time));
  const float size = size_fraction(metadata, time).value_or(kDefaultSize);

  if (state.last_values && size == state.last_size && values.size() == state.last_values->size() &&
      std::ranges::equal(values, *state.last_values, same))
    return Unchanged{};

  // Must run before last_values is overwritten below, as it compares against the previous values.
  // The first look has no fade.
  const Fade fade = state.last_values ? longest_changed_fade(metadata, values, *state.last_values) : Fade{};
  state.last_values = values;
  state.last_size = size;
  return LookRequest{state.face, std::move(values), fade, size};
}

std::expected<ClockStyle, std::string> make_look(const LookRequest& request) {
  const FaceMetadata& metadata = request.face->metadata;
  Edits edits = collect_edits(metadata, request.values);
  auto recolored = svg::recolor_svg(request.face->svg, edits.recolors);
  if (!recolored) return std::unexpected(std::move(recolored).error());

  ClockStyle style;
  // The background is cut from the recoloured drawing, so this has to happen before that text is
  // moved into style.svg.
  style.background = remove_clock_elements(*recolored, metadata.elements, edits.hidden_ids);
  style.elements = drop_hidden_elements(metadata.elements, edits.hidden_ids);
  style.svg = std::move(*recolored);
  style.fade = request.fade;
  style.size = request.size;
  return style;
}

}  // namespace tickstone::metadata
