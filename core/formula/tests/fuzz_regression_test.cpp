#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "../fuzz/exercise.h"

namespace tickstone::formula {
namespace {

// Every input that once crashed the fuzzer, and every seed, runs through the
// fuzzer's paths again; passing means nothing crashed or tripped a sanitizer.
TEST(FuzzRegressions, ReplayWithoutCrashing) {
  const std::filesystem::path root = std::filesystem::path(TICKSTONE_SOURCE_DIR) / "core/formula/fuzz";
  std::size_t replayed = 0;
  for (const auto* folder : {"regressions", "corpus/formula_fuzzer"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      if (!entry.is_regular_file() || entry.path().filename() == ".keep") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      SCOPED_TRACE(entry.path().string());
      fuzz::exercise(content.str());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace tickstone::formula
