// The main of every benchmark program; see test_main.cpp.

#include <benchmark/benchmark.h>

#include "tickstone/platform/child_mode.h"

int main(int argc, char** argv) {
  if (const auto code = tickstone::platform::run_child_mode(argc, argv)) return *code;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
