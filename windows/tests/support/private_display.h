#pragma once

// A virtual display of the test program's own, so that its simulated mouse
// and keys never meet the windows of other tests (or a person's desktop).

#include <memory>

namespace tickstone::windows::testing {

class PrivateDisplay {
public:
  // Starts one of `width` x `height` pixels and points DISPLAY at it;
  // nothing where the system has no virtual display server (then the
  // current display is used).
  static std::unique_ptr<PrivateDisplay> start(unsigned width = 1280, unsigned height = 1024);
  virtual ~PrivateDisplay() = default;
};

}  // namespace tickstone::windows::testing
