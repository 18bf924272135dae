#pragma once

#include <cstdint>
#include <optional>

namespace tickstone::platform {

// The most address space this process may reserve, in bytes, where the
// system limits it: on Linux the soft RLIMIT_AS (`ulimit -v`), past which
// every mapping fails, and a GPU driver that meets such a failure may crash
// instead of reporting it. None without a limit; none on Windows, which
// limits no process's address space (a job object limits committed memory,
// which is another figure); and none under AddressSanitizer, which does not
// start under a limit: its shadow memory alone reserves terabytes.
[[nodiscard]] std::optional<std::uint64_t> address_space_limit();

}  // namespace tickstone::platform
