/*
 * Reports no address-space limit on Windows; callers get an empty optional.
 */
#include "tickstone/platform/address_space.h"

namespace tickstone::platform {

std::optional<std::uint64_t> address_space_limit() { return std::nullopt; }

}  // namespace tickstone::platform
