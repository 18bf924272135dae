/*
 * Runs SVG clocks without a window for the tests. start_clock gives a clock the shared headless
 * device and an offscreen target, wait_for_preparation polls it until the workers are done, and
 * ready_clock joins the two. The render loops then draw until a condition holds, and read_target
 * brings the pixels back for comparison. The device lives for the whole process, and an
 * environment registered at start-up waits for leftover worker jobs after the last test.
 */
#include "support.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tickstone/canvas/canvas.h"
#include "tickstone/clock/workers.h"

namespace tickstone::clock::testing {
namespace {

// Jobs of a test's clock may outlive the test; the program lets them finish
// before it ends, as the screen saver does.
class WorkersFinish : public ::testing::Environment {
 public:
  void TearDown() override { EXPECT_TRUE(wait_for_workers(std::chrono::seconds(60))) << "a worker thread never ended"; }
};
// Registered during static initialisation, so it is in place before the tests run. The test
// framework takes ownership of the object, which is why it is not deleted here.
[[maybe_unused]] const auto* const kWorkersFinish = ::testing::AddGlobalTestEnvironment(new WorkersFinish);

}  // namespace

Gpu& test_gpu() {
  // Built once, on the first call. If that fails, the test is marked failed and later callers
  // receive the same empty device, with no second attempt.
  static Gpu state = [] {
    auto made = gpu::create_headless_gpu();
    EXPECT_TRUE(made) << made.error();
    return made ? std::move(*made) : gpu::HeadlessGpu{};
  }();
  return state;
}

StartedClock start_clock(std::string_view svg, PixelSize size, Now now, std::optional<PixelSize> configured,
                         const settings::OptionMap& options) {
  Gpu& gpu = test_gpu();
  auto target = std::make_shared<OffscreenTarget>(gpu.device, size);
  // The clock can be told a surface size that differs from its target's, for tests of that
  // mismatch.
  const PixelSize surface = configured.value_or(size);
  auto preparation = create_svg_clock_with(
      svg, options,
      [&]() -> std::expected<ClockGpuSetup, view::ViewError> {
        // The setup function captures locals by reference, so it has to run before start_clock
        // returns. For the same reason the target is moved out after the call.
        renderer::SurfaceConfiguration configuration;
        configuration.format = WGPUTextureFormat_RGBA8Unorm;
        configuration.width = surface.width;
        configuration.height = surface.height;
        return ClockGpuSetup{gpu.device, gpu.queue, target, configuration};
      },
      std::move(now), kFirstTime);
  return {std::move(target), std::move(preparation)};
}

PreparationPoll wait_for_preparation(SvgClockPreparation& preparation) {
  // At least 60 seconds in steps of a millisecond, so a stuck worker fails the test instead of
  // hanging it.
  for (int i = 0; i < 60000; ++i) {
    PreparationPoll polled = poll_preparation(preparation);
    if (!std::holds_alternative<StillPreparing>(polled)) return polled;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the preparation never ended";
  return StillPreparing{};
}

ReadyClock ready_clock(std::string_view svg, PixelSize size, Now now, std::optional<PixelSize> configured) {
  StartedClock started = start_clock(svg, size, std::move(now), configured);
  EXPECT_TRUE(started.preparation) << started.preparation.error().message;
  if (!started.preparation) return {started.target, nullptr};
  PreparationPoll polled = wait_for_preparation(*started.preparation);
  if (auto* failed = std::get_if<PreparationFailed>(&polled)) ADD_FAILURE() << failed->message;
  auto* renderer = std::get_if<std::unique_ptr<SvgClockRenderer>>(&polled);
  // A failed preparation gives a null renderer next to a valid target; callers check the pointer
  // before drawing.
  if (renderer == nullptr) return {started.target, nullptr};
  return {started.target, std::move(*renderer)};
}

bool render_until(SvgClockRenderer& renderer, const ClockTime& time, const std::function<bool()>& done) {
  for (int i = 0; i < 60000; ++i) {
    renderer.render(time);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool render_until_number(SvgClockRenderer& renderer, FakeTime& fake, const ClockTime& time,
                         const DigitRenderer& part, uint32_t number) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    // The first try uses the time as it stands. This helps only if the renderer was started with
    // this same fake's function.
    if (attempt > 0) fake.now += std::chrono::hours(1);  // past any wait
    renderer.render(time);
    if (part.last_number() == number) return true;
  }
  return false;
}

image::PixelBuffer read_target(const OffscreenTarget& target) {
  Gpu& gpu = test_gpu();
  auto bytes = gpu::read_texture_rgba(gpu.instance, gpu.device, target.texture());
  EXPECT_TRUE(bytes) << bytes.error();
  // A target side of 0 becomes 1, so that a buffer can be made. The copy below takes the smaller
  // of the two byte counts and stays inside both.
  auto buffer = image::PixelBuffer::create(std::max(target.size().width, 1u), std::max(target.size().height, 1u));
  if (bytes) std::memcpy(buffer->data().data(), bytes->data(), std::min(bytes->size(), buffer->data().size()));
  return std::move(*buffer);
}

std::string save_png(const image::PixelBuffer& buffer, const std::string& name) {
  const char* dir = std::getenv("TICKSTONE_SCREENSHOT_DIR");
  const std::filesystem::path folder =
      dir != nullptr ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  const std::string path = (folder / (name + ".png")).string();
  if (auto png = canvas::encode_png(buffer)) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  return path;
}

bool near(std::array<uint8_t, 4> got, std::array<uint8_t, 4> want, int tolerance) {
  for (size_t i = 0; i < 4; ++i) {
    // The limit is inclusive and holds per channel: with a tolerance of 2, 253 matches 255 and 252
    // does not.
    if (std::abs(int(got[i]) - int(want[i])) > tolerance) return false;
  }
  return true;
}

std::string fixture(std::string_view name) {
  // Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string.
  std::ifstream in(std::string(TICKSTONE_SOURCE_DIR) + "/core/clock/tests/fixtures/" + std::string(name),
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tickstone::clock::testing
