#pragma once

// Test support: one headless GPU device per process, SVG clocks started on an
// offscreen target with a clock the test moves, and read-backs.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tickstone/clock/digit.h"
#include "tickstone/clock/preparation.h"
#include "tickstone/clock/target.h"
#include "tickstone/image/pixel_buffer.h"

namespace tickstone::clock::testing {

using Gpu = gpu::HeadlessGpu;

// Made on first use.
Gpu& test_gpu();

// A clock the test sets; starts at an arbitrary instant.
struct FakeTime {
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1000);
  [[nodiscard]] Now function() {
    return [this] { return now; };
  }
};

// A face started on an offscreen target of `size`; `configured` overrides the
// surface size the clock is told (the target keeps `size`).
struct StartedClock {
  std::shared_ptr<OffscreenTarget> target;
  std::expected<SvgClockPreparation, view::ViewError> preparation;
};
// The first look is worked out for kFirstTime.
inline constexpr ClockTime kFirstTime{12, 0, 10, 0};
StartedClock start_clock(std::string_view svg, PixelSize size, Now now = system_now(),
                         std::optional<PixelSize> configured = std::nullopt,
                         const settings::OptionMap& options = {});

// Polls until the preparation is over (real worker threads; bounded wait).
PreparationPoll wait_for_preparation(SvgClockPreparation& preparation);

// The renderer of a face, ready; fails the test otherwise.
struct ReadyClock {
  std::shared_ptr<OffscreenTarget> target;
  std::unique_ptr<SvgClockRenderer> renderer;
};
ReadyClock ready_clock(std::string_view svg, PixelSize size, Now now = system_now(),
                       std::optional<PixelSize> configured = std::nullopt);

// Renders frames at `time` until `done` holds (bounded); false if it never did.
bool render_until(SvgClockRenderer& renderer, const ClockTime& time, const std::function<bool()>& done);

// Renders frames at `time` until the number part shows `number`, at most
// twenty tries. On a busy machine (a sanitizer build sharing two cores) a
// part can miss its deadline; it then keeps its picture and tries again
// after a wait, which the fake clock skips. False if it never did.
bool render_until_number(SvgClockRenderer& renderer, FakeTime& fake, const ClockTime& time,
                         const DigitRenderer& part, uint32_t number);

// The target's pixels (straight read-back of what the pipelines wrote).
image::PixelBuffer read_target(const OffscreenTarget& target);

// Writes a PNG into $TICKSTONE_SCREENSHOT_DIR (or the temporary directory).
std::string save_png(const image::PixelBuffer& buffer, const std::string& name);

bool near(std::array<uint8_t, 4> got, std::array<uint8_t, 4> want, int tolerance = 2);

std::string fixture(std::string_view name);

}  // namespace tickstone::clock::testing
