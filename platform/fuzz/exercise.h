#pragma once

// The registry file fuzzer's check, shared with the test that replays its
// inputs: whatever parses must format to text that parses back to the same
// document, comments and line ends included.

#include <string_view>

#include "linux/reg_file.h"

namespace tickstone::platform::fuzz {

inline bool reg_file_round_trips(std::string_view bytes) {
  const auto document = reg_file::parse(bytes);
  if (!document) return true;
  const auto again = reg_file::parse(reg_file::format(*document));
  return again && *again == *document;
}

}  // namespace tickstone::platform::fuzz
