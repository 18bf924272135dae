// The main of every test program. A program that starts children of its own
// (child_mode.h) starts itself, so before anything else it may have to be
// that child.

#include <gtest/gtest.h>

#include "tickstone/platform/child_mode.h"

int main(int argc, char** argv) {
  if (const auto code = tickstone::platform::run_child_mode(argc, argv)) return *code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
