#pragma once

#include <cstdint>
#include <string>

namespace tickstone::platform {

// What a crash code says: "signal 6, SIGABRT" on Linux, "exception
// 0xC0000005" on Windows.
[[nodiscard]] std::string crash_name(std::uint32_t code);

}  // namespace tickstone::platform
