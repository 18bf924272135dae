/*
 * Keeps test processes apart in the real HKEY_CURRENT_USER by adding the process id to each face
 * name, and deletes the recorded keys at the end.
 */
#include "win32/windows_api.h"

#include <string>

#include "test_registry.h"
#include "tickstone/platform/utf16.h"

namespace tickstone::platform::testing {

TestRegistry::TestRegistry() = default;

TestRegistry::~TestRegistry() {
  for (const std::string& face : faces_) {
    const auto units = utf8_to_utf16("Software\\Tickstone\\" + face);
    if (!units) continue;
    const std::wstring path(units->begin(), units->end());
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  }
}

std::string TestRegistry::face(std::string_view name) {
  std::string unique = std::string(name) + "-test-" + std::to_string(GetCurrentProcessId());
  // Recorded before a key exists, and again on each call, so the destructor may find nothing to
  // delete.
  faces_.push_back(unique);
  return unique;
}

std::string TestRegistry::face_key(std::string_view name) { return "Software\\Tickstone\\" + face(name); }

}  // namespace tickstone::platform::testing
