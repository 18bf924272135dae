#pragma once

// A registry for one test: on Linux a fresh configuration folder (the
// registry file lives below it); on Windows face names made unique to the
// test process, whose keys are deleted at the end.

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/platform/system_error.h"

namespace tickstone::platform {

// Test failures show an error as its log record would.
inline void PrintTo(const SystemError& error, std::ostream* out) { *out << describe(error); }

}  // namespace tickstone::platform

namespace tickstone::platform::testing {

class TestRegistry {
public:
  TestRegistry();
  ~TestRegistry();
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  // A face name to use in place of `name`; its key is removed afterwards.
  std::string face(std::string_view name);
  // "Software\Tickstone\" and face(name).
  std::string face_key(std::string_view name);

  // The configuration folder on Linux; empty on Windows.
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
  std::filesystem::path folder_;
  std::vector<std::string> faces_;
};

}  // namespace tickstone::platform::testing
