#pragma once

#include <ctime>

namespace tickstone::platform {

// The calendar time of `seconds` in the user's time zone (the C library's
// thread-safe form of localtime on each system).
[[nodiscard]] std::tm local_time(std::time_t seconds);

}  // namespace tickstone::platform
