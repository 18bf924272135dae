// The clock draws the same pixels whichever back end the adapter choice
// lands on. CTest runs this program twice (see CMakeLists.txt): first on
// lavapipe's Vulkan, where it keeps its frames in a file, then with the
// Vulkan driver hidden, where the choice falls back to Mesa's OpenGL ES or
// OpenGL and the frames are compared with the kept ones.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace tickstone::clock {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string built_in_face() {
  std::ifstream in(std::string(TICKSTONE_SOURCE_DIR) + "/windows/face/orl.svg", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Faces with turned hands, gradients, a digit part and the badge, at their
// full-size backgrounds.
image::PixelBuffer draw_frames() {
  struct Case {
    std::string svg;
    PixelSize size;
    ClockTime time;
  };
  const std::vector<Case> cases{
      {built_in_face(), {480, 270}, ClockTime{10, 8, 30, 0}},
      // The full-size background here lies on whole pixels, one texel each.
      {built_in_face(), {640, 360}, ClockTime{4, 50, 15, 0}},
      {testing::fixture("three_hands.svg"), {200, 200}, ClockTime{3, 0, 45, 0}},
      {testing::fixture("digits.svg"), {200, 120}, ClockTime{12, 34, 56, 0}},
  };
  std::vector<std::uint8_t> all;
  for (const Case& c : cases) {
    auto clock = testing::ready_clock(c.svg, c.size);
    if (!clock.renderer) return *image::PixelBuffer::create(1, 1);
    // The number parts (digits.svg's: the second, then the minute) show the
    // time; one that missed its deadline on a busy machine draws again a
    // second later.
    const std::vector<std::uint32_t> numbers{c.time.second, c.time.minute};
    const auto numbers_shown = [&] {
      std::size_t next = 0;
      for (const auto& part : clock.renderer->renderers()) {
        const auto* digits = dynamic_cast<const DigitRenderer*>(part.get());
        if (digits == nullptr) continue;
        if (next >= numbers.size() || digits->last_number() != numbers[next++]) return false;
      }
      return true;
    };
    EXPECT_TRUE(testing::render_until(*clock.renderer, c.time,
                                      [&] { return !clock.renderer->full_size_pending() && numbers_shown(); }));
    clock.renderer->render(c.time);
    const image::PixelBuffer frame = testing::read_target(*clock.target);
    all.insert(all.end(), frame.data().begin(), frame.data().end());
  }
  auto strip = image::PixelBuffer::create(1, static_cast<std::uint32_t>(all.size() / 4));
  std::copy(all.begin(), all.end(), strip->data().begin());
  return std::move(*strip);
}

TEST(BackendPixels, TheClockDrawsTheSameOnVulkanAndOnTheOpenGlFallback) {
  const std::string backend = gpu::adapter_info(testing::test_gpu().adapter).backend;
  const std::string expected = variable("TICKSTONE_EXPECT_BACKEND");
  if (!expected.empty()) {
    EXPECT_NE(expected.find(backend), std::string::npos) << "got " << backend << ", expected one of " << expected;
  }
  const image::PixelBuffer frames = draw_frames();
  const std::string& kept = variable("TICKSTONE_KEEP_FRAMES");
  if (!kept.empty()) {
    std::ofstream(kept, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames.data().data()), static_cast<std::streamsize>(frames.data().size()));
  }
  const std::string& reference = variable("TICKSTONE_COMPARE_FRAMES");
  if (reference.empty()) return;
  std::ifstream in(reference, std::ios::binary);
  const std::vector<char> want{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(want.size(), frames.data().size()) << "no frames kept by the Vulkan run in " << reference;
  std::size_t differing = 0;
  int largest = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const int difference = std::abs(static_cast<int>(static_cast<std::uint8_t>(want[i])) - frames.data()[i]);
    if (difference != 0) ++differing;
    largest = std::max(largest, difference);
  }
  EXPECT_EQ(differing, 0u) << "channel values differ from Vulkan's, by up to " << largest << " on " << backend;
}

}  // namespace
}  // namespace tickstone::clock
