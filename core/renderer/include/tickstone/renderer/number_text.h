#pragma once

#include <string>

namespace tickstone::renderer {

// The shortest decimal text that reads back as the same 32-bit float, in
// plain notation (no exponent; a whole value has no decimal point), with a
// leading "-" for negative values, minus zero included.
[[nodiscard]] std::string float_text(float value);

}  // namespace tickstone::renderer
