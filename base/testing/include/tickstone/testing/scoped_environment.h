#pragma once

// Test support: an environment variable set (or removed) for one scope, so
// that a test binary run as one process leaves the next test the environment
// it found.

#include <cstdlib>
#include <optional>
#include <string>

namespace tickstone::testing {

class ScopedEnvironment {
public:
  // Sets `name` to `value`, or removes it when `value` is null.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace tickstone::testing
