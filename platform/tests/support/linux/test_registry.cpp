/*
 * Gives each test an empty registry by making a temporary folder and pointing XDG_CONFIG_HOME at
 * it, so a TestRegistry must exist before the test opens a key.
 */
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "test_registry.h"

namespace tickstone::platform::testing {

TestRegistry::TestRegistry() {
  // mkdtemp replaces the XXXXXX in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "tickstone-registry-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
}

TestRegistry::~TestRegistry() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TestRegistry::face(std::string_view name) { return std::string(name); }

std::string TestRegistry::face_key(std::string_view name) { return "Software\\Tickstone\\" + face(name); }

}  // namespace tickstone::platform::testing
