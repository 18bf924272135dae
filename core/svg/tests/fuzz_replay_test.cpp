// Replays the fuzzer's seeds and every input it once failed on.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

// The entry point libFuzzer calls for each input, declared by hand so that the test can call it
// directly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzReplay, SeedsAndRegressions) {
  const std::filesystem::path root = std::filesystem::path(TICKSTONE_SOURCE_DIR) / "core/svg/fuzz";
  int replayed = 0;
  for (const char* folder : {"corpus/svg_fuzzer", "regressions"}) {
    if (!std::filesystem::exists(root / folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The result is not looked at: an input fails by crashing or by a check inside the call.
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
      ++replayed;
    }
  }
  // Missing folders are skipped above, so without this count the test would pass having replayed
  // nothing.
  EXPECT_GE(replayed, 3);
}

}  // namespace
