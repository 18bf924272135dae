// Any bytes as a registry file: parsing must not crash, and whatever parses
// must format to text that parses back to the same document.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "linux/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tickstone::platform;
  const auto document = reg_file::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  const auto again = reg_file::parse(reg_file::format(*document));
  if (!again || *again != *document) std::abort();
  return 0;
}
