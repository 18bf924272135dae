/*
 * Hands floats to positional_float, giving the renderer its number texts.
 */
#include "tickstone/renderer/number_text.h"

#include "tickstone/float_text.h"

namespace tickstone::renderer {

std::string float_text(float value) { return positional_float(value); }

}  // namespace tickstone::renderer
