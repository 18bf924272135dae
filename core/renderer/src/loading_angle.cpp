/*
 * Turns elapsed time into an eased ring angle, writes that angle into the loader SVG and sizes the
 * quad the picture is drawn on. The angle is in degrees and goes into the template twice, once as
 * it is and once negated, so the two rings turn against each other. The functions keep no state:
 * the same input gives the same result.
 */
#include <cmath>

#include "tickstone/renderer/embedded.h"
#include "tickstone/renderer/loading.h"
#include "tickstone/renderer/number_text.h"

namespace tickstone::renderer {

float loading_angle(std::chrono::nanoseconds elapsed) {
  using std::chrono::nanoseconds;
  constexpr nanoseconds kStill = std::chrono::milliseconds(300);
  if (elapsed < kStill) return 0.0f;
  const nanoseconds since = elapsed - kStill;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  const float t = static_cast<float>(whole.count()) + static_cast<float>((since - whole).count()) / 1e9f;
  const float x = std::fmod(t, 2.2f) / 2.2f;

  // Ease with the cubic Bezier from (0, 0) to (1, 1) through (0.55, 0) and
  // (0.45, 1): find s with X(s) = x by bisection, the angle is Y(s).
  auto curve_x = [](float s) {
    const float r = 1.0f - s;
    return 3.0f * s * r * r * 0.55f + 3.0f * s * s * r * 0.45f + s * s * s;
  };
  auto curve_y = [](float s) { return 3.0f * s * s * (1.0f - s) + s * s * s; };
  float lo = 0.0f;
  float hi = 1.0f;
  // curve_x rises all the way from 0 to 1, so there is one s to find, and 30 halvings narrow it to
  // about 1e-9. At 1400 ms, t is 1.1 and x is 0.5, so s is 0.5 and the angle 180.
  for (int step = 0; step < 30; ++step) {
    const float mid = (lo + hi) / 2.0f;
    if (x > curve_x(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return curve_y((lo + hi) / 2.0f) * 360.0f;
}

std::string fill_loader_template(float angle) {
  std::string text(embedded::text(embedded::loader_svg));
  if (const size_t at = text.find("{MIDDLE}"); at != std::string::npos) text.replace(at, 8, float_text(angle));
  if (const size_t at = text.find("{OUTER}"); at != std::string::npos) text.replace(at, 7, float_text(-angle));
  return text;
}

QuadVertices loading_quad(uint32_t buffer_width, uint32_t buffer_height, window::PixelSize window) {
  // Clip space is 2 wide, so 600 texels in an 800-pixel window reach from -0.75 to 0.75, one texel
  // a pixel.
  const float sx = static_cast<float>(buffer_width) / static_cast<float>(std::max(window.width, 1u));
  const float sy = static_cast<float>(buffer_height) / static_cast<float>(std::max(window.height, 1u));
  return quad_vertices(-sx, -sy, sx, sy);
}

}  // namespace tickstone::renderer
