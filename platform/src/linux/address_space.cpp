/*
 * Reports this process's soft address-space limit in bytes, or none when it is unlimited or
 * unreadable.
 */
#include "tickstone/platform/address_space.h"

#include <sys/resource.h>

namespace tickstone::platform {

std::optional<std::uint64_t> address_space_limit() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of shadow addresses, far beyond real use.
  return std::nullopt;
#else
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return std::uint64_t{limit.rlim_cur};
#endif
}

}  // namespace tickstone::platform
