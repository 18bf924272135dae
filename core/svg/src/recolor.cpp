/*
 * Changes colours in an SVG by replacing byte ranges of its text, so everything outside the
 * replaced values stays as it was written. recolor_svg() turns the entries into targets, parses
 * the text once and hands the targets in order to a single Recolorer. Its apply() collects the hex
 * colours under the named elements, following paint references to gradient stops, and records an
 * edit for each; output() then splices the edits in, after the last apply(). Tints are worked out
 * in Oklch by the conversions further down.
 */
#include "tickstone/svg/recolor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "parts.h"
#include "tickstone/log/log.h"
#include "tickstone/text.h"
#include "tickstone/try.h"

namespace tickstone::svg {
namespace {

const log::Target kLog("tickstone_core::svg::recolor");

constexpr std::array<std::string_view, 2> kPaintProperties = {"fill", "stroke"};
// Looked for only on stops reached through a paint's url() reference, not on stops met while
// walking a named element.
constexpr std::array<std::string_view, 1> kStopProperties = {"stop-color"};

std::string_view slice(std::string_view text, xml::ByteRange range) {
  return text.substr(range.start, range.end - range.start);
}

// The span of `part`, a piece of `text` (a view into it), in text's offsets.
xml::ByteRange span_of(std::string_view text, std::string_view part) {
  const auto start = static_cast<std::size_t>(part.data() - text.data());
  return {start, start + part.size()};
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads a span that is_hex_color_token accepted.
Rgb read_color_token(std::string_view token) {
  std::string six(token.substr(1));
  // Doubles each digit of the short form: "#1af" becomes "11aaff".
  if (six.size() == 3) six = {six[0], six[0], six[1], six[1], six[2], six[2]};
  return settings::parse_color(six).value_or(Rgb{});
}

// Everything one call works on: the text, its document and the elements by
// id. A value's first edit wins, so an element whose values one target has
// reached gives no later target anything: each element and each gradient is
// visited once per call, however many targets or ids name it, and the work
// stays within the drawing's size.
class Recolorer {
public:
  Recolorer(std::string_view svg, const xml::Document& document)
      : svg_(svg), document_(document), visited_(document.nodes().size(), false) {
    detail::scan_drawing_elements(document, [&](xml::NodeId node) {
      // The first element scanned with an id keeps it; later duplicates are ignored. The keys are
      // views into the document's attributes.
      if (const xml::Attribute* id = document.node(node).attribute("id")) by_id_.try_emplace(id->value, node);
      return false;
    });
  }

  // Collects all of the target's spans first, then turns them into edits. An id that is not found
  // is only logged; going over the limit is the one error.
  [[nodiscard]] std::expected<void, std::string> apply(const RecolorTarget& target) {
    std::vector<xml::ByteRange> spans;
    // An id named twice is one id.
    std::unordered_set<std::string_view> named;
    for (const std::string& id : target.ids) {
      if (!named.insert(id).second) continue;
      const auto element = find(id);
      if (!element) {
        kLog.warn("Recolor target {} not found in the drawing", id);
        continue;
      }
      // A visited element's whole subtree has been visited with it.
      for (xml::NodeId node = *element; node < document_.node(*element).subtree_end;) {
        // Node numbers of a subtree run without gaps up to subtree_end, so a visited child is
        // jumped over in one step: at child 5 with subtree_end 9 the walk resumes at 9. A group
        // named after its child therefore recolours everything but that child, while a group named
        // first leaves the child nothing.
        if (visited_[node]) {
          node = document_.node(node).subtree_end;
          continue;
        }
        visited_[node] = true;
        if (document_.node(node).is_element()) collect_paint_spans(document_.node(node), spans);
        if (over_limit_) return std::unexpected(over_limit_message());
        ++node;
      }
    }
    for (const xml::ByteRange& span : spans) {
      if (edits_.contains(span.start)) continue;
      // The old colour comes from the original text, never from an earlier edit, so tints do not
      // build up on each other.
      const Rgb old_color = read_color_token(slice(svg_, span));
      const Rgb new_color = target.kind == RecolorTarget::Kind::Fill ? target.fill : tint(old_color, target);
      edits_.try_emplace(span.start, span.end, settings::format_color(new_color));
    }
    return {};
  }

  std::string output() const {
    std::string result;
    result.reserve(svg_.size());
    std::size_t position = 0;
    // The map yields edits by rising start, and all offsets refer to the original text, so a
    // replacement of another length shifts nothing. An edit of bytes 5 to 9 copies 0 to 5, adds
    // the new colour and resumes at 9.
    for (const auto& [start, edit] : edits_) {
      result.append(slice(svg_, {position, start}));
      result.append(edit.second);
      position = edit.first;
    }
    result.append(svg_.substr(position));
    return result;
  }

private:
  static std::string over_limit_message() {
    return fmt::format("the tint and fill actions reach more than {} colour values (fill, stroke and stop-color), "
                       "the limit",
                       kMaxRecolouredValues);
  }

  std::optional<xml::NodeId> find(std::string_view id) const {
    const auto found = by_id_.find(id);
    if (found == by_id_.end()) return std::nullopt;
    return found->second;
  }

  // Counts the value against the limit before it is kept.
  void keep(xml::ByteRange span, std::vector<xml::ByteRange>& spans) {
    // A value that brings the count exactly to the limit is still kept; the next one sets the
    // flag. The count runs across all targets of the call, and callers must test over_limit_ after
    // keeping a value.
    if (collected_ == kMaxRecolouredValues) {
      over_limit_ = true;
      return;
    }
    ++collected_;
    spans.push_back(span);
  }

  void collect_paint_spans(const xml::Node& element, std::vector<xml::ByteRange>& spans) {
    for (const xml::ByteRange& span : attribute_value_spans(svg_, element, kPaintProperties)) {
      const std::string_view value = trim_white_space(slice(svg_, span));
      // A reference leads to the gradient's stops and a hex colour is kept itself. Other values,
      // such as "none" or a colour name, stay as they are.
      if (value.starts_with("url(")) {
        collect_gradient_spans(value, spans);
      } else if (is_hex_color_token(svg_, span)) {
        keep(span, spans);
      }
      if (over_limit_) return;
    }
  }

  void collect_gradient_spans(std::string_view paint, std::vector<xml::ByteRange>& spans) {
    const std::size_t close = paint.find(')', 4);
    if (close == std::string_view::npos) return;
    // For url( "#g1" ) the text between the brackets is trimmed, then loses its quotes and the
    // '#', leaving g1. A reference that does not start with '#' is ignored.
    std::string_view reference = trim_white_space(paint.substr(4, close - 4));
    while (!reference.empty() && (reference.front() == '"' || reference.front() == '\'')) reference.remove_prefix(1);
    while (!reference.empty() && (reference.back() == '"' || reference.back() == '\'')) reference.remove_suffix(1);
    if (!reference.starts_with('#')) return;
    const std::string_view gradient_id = reference.substr(1);

    std::optional<xml::NodeId> current = find(gradient_id);
    while (current) {
      // A gradient reached before in this call has had its stops taken, by
      // this reference chain or another; a loop of references ends here too,
      // quietly.
      if (visited_gradients_.contains(*current)) return;
      // Marked before its stops or link are read, which is what makes a loop of links end.
      visited_gradients_.insert(*current);
      std::vector<xml::NodeId> stops;
      for (const xml::NodeId child : document_.children(*current)) {
        const xml::Node& node = document_.node(child);
        if (node.is_element() && node.local_name == "stop") stops.push_back(child);
      }
      // The first gradient in the chain that has stops of its own supplies them, and the links
      // beyond it are not followed.
      if (!stops.empty()) {
        for (const xml::NodeId stop : stops) {
          for (const xml::ByteRange& span : attribute_value_spans(svg_, document_.node(stop), kStopProperties)) {
            if (is_hex_color_token(svg_, span)) keep(span, spans);
            if (over_limit_) return;
          }
        }
        return;
      }
      const xml::Node& gradient = document_.node(*current);
      const xml::Attribute* href = gradient.attribute("href");
      // The xlink form is tried only when there is no plain href.
      if (href == nullptr) href = gradient.attribute(xml::kXlinkNamespace, "href");
      // Without this reset a gradient with no usable link would stay current; now the loop ends
      // and the warning below is logged.
      current.reset();
      if (href != nullptr && href->value.starts_with('#')) current = find(std::string_view(href->value).substr(1));
    }
    kLog.warn("Gradient {} not found or has no stops", gradient_id);
  }

  // Moves a colour the way `from` would have to move to become `to`, so shades keep their relation
  // to each other.
  static Rgb tint(Rgb color, const RecolorTarget& target) {
    const Oklch p = srgb_to_oklch(color);
    const Oklch& from = target.from;
    const Oklch& to = target.to;
    Oklch result;
    // Lightness is scaled but never raised: going from 0.5 to 0.4 gives 0.8 and turns 0.6 into
    // 0.48, while going from 0.5 to 0.9 is capped at 1. A black `from` also gives 1, which avoids
    // dividing by zero.
    const double factor = from.l > 0 ? std::min(to.l / from.l, 1.0) : 1.0;
    result.l = p.l * factor;
    // A grey `from` has no meaningful hue, and dividing by its chroma would blow up, so the chroma
    // and hue of `to` are taken directly.
    if (from.c < 0.0001) {
      result.c = to.c;
      result.h = to.h;
    } else {
      constexpr double kTurn = 2 * std::numbers::pi;
      result.c = p.c * to.c / from.c;
      result.h = std::fmod(p.h + to.h - from.h, kTurn);
      // fmod keeps the sign of its first argument, so a hue of -1.5 is brought to about 4.78.
      if (result.h < 0) result.h += kTurn;
    }
    return oklch_to_srgb(result);
  }

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // Neither the text nor the document is owned; both must outlive the Recolorer.
  std::string_view svg_;
  const xml::Document& document_;
  std::unordered_map<std::string_view, xml::NodeId, Hash, std::equal_to<>> by_id_;
  // The nodes whose values have been collected, and the gradients whose stops have.
  std::vector<bool> visited_;
  std::unordered_set<xml::NodeId> visited_gradients_;
  std::size_t collected_ = 0;
  bool over_limit_ = false;
  // Span start to span end and replacement; the first edit of a span wins.
  std::map<std::size_t, std::pair<std::size_t, std::string>> edits_;
};

double srgb_to_linear(std::uint8_t byte) {
  const double v = byte / 255.0;
  // Bytes 0 to 10 fall on the straight part of the curve. 128 takes the power branch and gives
  // about 0.216.
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::uint8_t linear_to_srgb(double v) {
  // Takes up the small overshoot that in_gamut() tolerates.
  v = std::clamp(v, 0.0, 1.0);
  const double encoded = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  // Rounding, not truncating, lets a byte survive the trip to linear and back: 127.99 has to
  // become 128.
  return static_cast<std::uint8_t>(std::clamp(std::round(encoded * 255), 0.0, 255.0));
}

struct Linear {
  double r, g, b;
};

// Undoes the matrices and cube roots of srgb_to_oklch(), so the two sets of constants must be
// changed together. The result is not clamped, since in_gamut() needs to see values outside 0 to
// 1.
Linear oklab_to_linear(double l, double a, double b) {
  const double l_ = l + 0.3963377774 * a + 0.2158037573 * b;
  const double m_ = l - 0.1055613458 * a - 0.0638541728 * b;
  const double s_ = l - 0.0894841775 * a - 1.2914855480 * b;
  const double lc = l_ * l_ * l_;
  const double mc = m_ * m_ * m_;
  const double sc = s_ * s_ * s_;
  return {
      4.0767416621 * lc - 3.3077115913 * mc + 0.2309699292 * sc,
      -1.2684380046 * lc + 2.6097574011 * mc - 0.3413193965 * sc,
      -0.0041960863 * lc - 0.7034186147 * mc + 1.7076147010 * sc,
  };
}

Linear oklch_to_linear(double l, double c, double h) { return oklab_to_linear(l, c * std::cos(h), c * std::sin(h)); }

bool in_gamut(const Linear& color) {
  // The small margin keeps rounding errors at the edges, as for pure white, from starting a chroma
  // search.
  constexpr double kLow = -0.000001;
  constexpr double kHigh = 1.000001;
  return color.r >= kLow && color.r <= kHigh && color.g >= kLow && color.g <= kHigh && color.b >= kLow &&
         color.b <= kHigh;
}

}  // namespace

Oklch srgb_to_oklch(Rgb color) {
  const double r = srgb_to_linear(color.r);
  const double g = srgb_to_linear(color.g);
  const double b = srgb_to_linear(color.b);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  const double lab_l = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  const double lab_a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  const double lab_b = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  // The hue is in radians from -pi to pi. For greys the chroma is close to zero and the hue is
  // only rounding noise.
  return {lab_l, std::hypot(lab_a, lab_b), std::atan2(lab_b, lab_a)};
}

Rgb oklch_to_srgb(Oklch color) {
  const double l = std::clamp(color.l, 0.0, 1.0);
  const double c = std::max(color.c, 0.0);
  Linear linear = oklch_to_linear(l, c, color.h);
  if (!in_gamut(linear)) {
    // Keep lightness and hue; find the largest chroma that fits.
    double low = 0;
    double high = c;
    // `low` always fits, starting from grey, and `high` does not. Each pass halves the gap, so 24
    // passes bring a chroma of 0.4 to within about 0.00000002.
    for (int i = 0; i < 24; ++i) {
      const double middle = (low + high) / 2;
      (in_gamut(oklch_to_linear(l, middle, color.h)) ? low : high) = middle;
    }
    // Uses `low`, the side known to fit, rather than the last middle tried.
    linear = oklch_to_linear(l, low, color.h);
  }
  return {linear_to_srgb(linear.r), linear_to_srgb(linear.g), linear_to_srgb(linear.b)};
}

bool is_hex_color_token(std::string_view svg, xml::ByteRange span) {
  const std::string_view token = slice(svg, span);
  // Only #rgb and #rrggbb pass; forms with alpha have 5 or 9 characters. The length test also
  // keeps token[0] from being read on an empty span.
  if (token.size() != 4 && token.size() != 7) return false;
  return token[0] == '#' && std::all_of(token.begin() + 1, token.end(), is_hex_digit);
}

std::vector<xml::ByteRange> attribute_value_spans(std::string_view svg, const xml::Node& element,
                                                  std::span<const std::string_view> names) {
  std::vector<xml::ByteRange> spans;
  const auto wanted = [&](std::string_view name) { return std::ranges::find(names, name) != names.end(); };
  for (const xml::Attribute& attribute : element.attributes) {
    // A value with no place in the source text cannot be edited.
    if (!attribute.value_range) continue;
    const std::string_view raw = slice(svg, *attribute.value_range);
    if (attribute.namespace_uri.empty() && wanted(attribute.local_name)) {
      spans.push_back(span_of(svg, trim_white_space(raw)));
    } else if (attribute.local_name == "style") {
      // Splits the declarations at ';' and each at its first ':'. From "fill:#abc; stroke : red"
      // with both names wanted come the spans of "#abc" and "red". A trailing ';' leaves an empty
      // piece without a colon, which is skipped, and a property given twice yields a span for
      // each.
      std::string_view rest = raw;
      while (true) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view declaration = rest.substr(0, semicolon);
        const std::size_t colon = declaration.find(':');
        if (colon != std::string_view::npos && wanted(trim_white_space(declaration.substr(0, colon)))) {
          spans.push_back(span_of(svg, trim_white_space(declaration.substr(colon + 1))));
        }
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
      }
    }
  }
  return spans;
}

// Keeps the order of the entries, which decides who wins where targets overlap.
std::vector<RecolorTarget> build_recolor_targets(std::span<const RecolorEntry> entries) {
  std::vector<RecolorTarget> targets;
  for (const RecolorEntry& entry : entries) {
    RecolorTarget target;
    target.ids = entry.ids;
    if (const auto* tint = std::get_if<Tint>(&entry.change)) {
      // A tint that changes nothing is dropped rather than applied, so it does not claim its
      // elements and a later entry can still recolour them.
      if (tint->from == tint->to) continue;
      target.kind = RecolorTarget::Kind::Tint;
      target.from = srgb_to_oklch(tint->from);
      target.to = srgb_to_oklch(tint->to);
    } else {
      target.kind = RecolorTarget::Kind::Fill;
      target.fill = std::get<Fill>(entry.change).color;
    }
    targets.push_back(target);
  }
  return targets;
}

std::expected<std::string, std::string> recolor_svg(std::string_view svg, std::span<const RecolorEntry> entries) {
  const std::vector<RecolorTarget> targets = build_recolor_targets(entries);
  // With nothing to change the text is returned unparsed, so even malformed SVG passes through
  // here without an error.
  if (targets.empty()) return std::string(svg);
  const auto document = xml::Document::parse(svg);
  if (!document) return std::unexpected(fmt::format("Failed to parse SVG: {}", document.error()));
  Recolorer recolorer(svg, *document);
  // All targets share one Recolorer because the visited marks, the edits and the value count have
  // to carry over from one to the next.
  for (const RecolorTarget& target : targets) TS_TRY_VOID(recolorer.apply(target));
  return recolorer.output();
}

}  // namespace tickstone::svg
