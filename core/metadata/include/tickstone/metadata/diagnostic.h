#pragma once

// Diagnostic forms of the face description, as they appear in log records:
//   Rotate { angle_expr: ValueExpression("$second * 6"), center: None, pivot: None }

#include <string>
#include <string_view>

#include "tickstone/metadata/face_metadata.h"

namespace tickstone::metadata {

// "250ms", "0ns", "1.5s", "2s".
[[nodiscard]] std::string diagnostic(Milliseconds duration);
// ValueExpression("$second * 6").
[[nodiscard]] std::string diagnostic(const ValueExpression& expression);
// (2.0, 3.5).
[[nodiscard]] std::string diagnostic(Point point);
[[nodiscard]] std::string diagnostic(const GlyphPlacement& glyphs);
[[nodiscard]] std::string diagnostic(const ElementTransform& transform);

}  // namespace tickstone::metadata
