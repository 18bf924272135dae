// Any bytes as a registry file: parsing must not crash, and whatever parses
// must format to text that parses back to the same document.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tickstone::platform;
  if (!fuzz::reg_file_round_trips(std::string_view(reinterpret_cast<const char*>(data), size))) std::abort();
  return 0;
}
