#pragma once

#include <chrono>
#include <string>

namespace tickstone::platform {

// A time in the system's messages: "250 ms", "1 s".
inline std::string duration_text(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

}  // namespace tickstone::platform
