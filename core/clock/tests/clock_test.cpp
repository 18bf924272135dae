// The SVG clock end to end on an offscreen target: preparation on a real
// worker thread, frames, restyles, crossfades, resizes and the failure paths.

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "linux/proc_text.h"
#include "support.h"
#include "tickstone/clock/digit.h"
#include "tickstone/clock/element_factory.h"
#include "tickstone/clock/glyph.h"
#include "tickstone/clock/hand.h"
#include "tickstone/clock/look_upload.h"
#include "tickstone/clock/pipelines.h"
#include "tickstone/metadata/parser.h"
#include "tickstone/clock/scene.h"
#include "tickstone/clock/sprite.h"
#include "tickstone/clock/workers.h"
#include "tickstone/log/log.h"
#include "tickstone/svg/recolor.h"
#include "tickstone/timing/stage_timer.h"

namespace tickstone::clock {
namespace {

using namespace std::chrono_literals;
using log::Capture;
using log::Level;
using testing::fixture;
using testing::near;
using testing::read_target;
using testing::save_png;

constexpr std::string_view kRenderer = "tickstone_core::renderer::svg::renderer";

using Rgba = std::array<uint8_t, 4>;
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

TEST(SvgClock, ThreeHandsStandWhereTheirAnglesPutThem) {
  auto clock = testing::ready_clock(fixture("three_hands.svg"), {400, 400});
  ASSERT_TRUE(clock.renderer);
  // 03:00:45: the hour hand points right (90 degrees), the minute hand up,
  // the second hand left (270 degrees). The drawing is scaled by 2.
  clock.renderer->render(ClockTime{3, 0, 45, 0});
  const image::PixelBuffer frame = read_target(*clock.target);
  save_png(frame, "clock_three_hands");
  EXPECT_TRUE(near(frame.pixel(290, 200), kRed)) << "hour tip";
  EXPECT_TRUE(near(frame.pixel(200, 80), kGreen)) << "minute tip";
  EXPECT_TRUE(near(frame.pixel(40, 200), kBlue)) << "second tip";
  // Where the second hand stands at 0 seconds there is only the dial now.
  EXPECT_TRUE(near(frame.pixel(200, 40), Rgba{232, 232, 232, 255}, 4));
  EXPECT_EQ(clock.renderer->renderers().size(), 4u);  // three hands and the badge
}

TEST(SvgClock, AHandTurnsAboutItsPivotMarkerWithoutShearOnAWideDrawing) {
  // A 300 x 150 drawing in an 800 x 300 window: drawn 600 x 300, centred
  // with 100 pixels on either side, scale 2.
  auto clock = testing::ready_clock(fixture("pivot_wide.svg"), {800, 300});
  ASSERT_TRUE(clock.renderer);
  const auto& hand = dynamic_cast<const HandRenderer&>(*clock.renderer->renderers()[0]);
  EXPECT_FLOAT_EQ(hand.pivot()[0], 0.25f);
  EXPECT_FLOAT_EQ(hand.pivot()[1], 0.5f);
  EXPECT_FLOAT_EQ(hand.aspect(), 2.0f);
  clock.renderer->render(ClockTime{0, 0, 15, 0});  // 90 degrees: the arm points right
  const image::PixelBuffer frame = read_target(*clock.target);
  save_png(frame, "clock_pivot_wide");
  EXPECT_TRUE(near(frame.pixel(100 + 260, 150), kRed)) << "tip";
  // 6 units thick, 12 pixels: square units, not sheared by the aspect.
  EXPECT_TRUE(near(frame.pixel(100 + 220, 145), kRed));
  EXPECT_TRUE(near(frame.pixel(100 + 220, 155), kRed));
  EXPECT_TRUE(near(frame.pixel(100 + 220, 165), Rgba{255, 255, 255, 255}));
  EXPECT_TRUE(near(frame.pixel(100 + 150, 60), Rgba{255, 255, 255, 255})) << "where it stood at 0";
  EXPECT_TRUE(near(frame.pixel(50, 150), Rgba{0, 0, 0, 255})) << "outside the drawn clock";
}

TEST(SvgClock, DigitsAreRasterisedAgainWhenTheNumberChanges) {
  // The clock stands still, so one frame has the time to update both parts
  // however slowly the machine draws them.
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("digits.svg"), {400, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  const auto& seconds = dynamic_cast<const DigitRenderer&>(*clock.renderer->renderers()[0]);
  const auto& label = dynamic_cast<const DigitRenderer&>(*clock.renderer->renderers()[1]);
  EXPECT_EQ(seconds.last_number(), 0u);
  EXPECT_TRUE(testing::render_until_number(*clock.renderer, time, ClockTime{0, 5, 7, 0}, seconds, 7));
  EXPECT_TRUE(testing::render_until_number(*clock.renderer, time, ClockTime{0, 5, 7, 0}, label, 5));
  const image::PixelBuffer seven = read_target(*clock.target);
  EXPECT_TRUE(testing::render_until_number(*clock.renderer, time, ClockTime{0, 5, 42, 0}, seconds, 42));
  const image::PixelBuffer forty_two = read_target(*clock.target);
  save_png(seven, "clock_digits_07");
  save_png(forty_two, "clock_digits_42");
  // The seconds changed their pixels, the label (a text element named by
  // its own id) shows its yellow digit in both.
  int changed = 0;
  int yellow = 0;
  for (uint32_t y = 0; y < 200; ++y) {
    for (uint32_t x = 0; x < 400; ++x) {
      if (x < 280 && seven.pixel(x, y) != forty_two.pixel(x, y)) ++changed;
      const auto p = forty_two.pixel(x, y);
      if (x >= 290 && p[0] > 200 && p[1] > 150 && p[2] < 80) ++yellow;
    }
  }
  EXPECT_GT(changed, 200);
  EXPECT_GT(yellow, 100);
}

TEST(SvgClock, ASpriteShowsTheFrameItsValueChooses) {
  auto clock = testing::ready_clock(fixture("sprite.svg"), {200, 200});
  ASSERT_TRUE(clock.renderer);
  const auto& sprite = dynamic_cast<const SpriteRenderer&>(*clock.renderer->renderers()[0]);
  EXPECT_EQ(sprite.frame_count(), 3u);
  const struct {
    uint32_t second;
    uint32_t frame;
    Rgba color;
  } rows[] = {{4, 0, kRed}, {5, 1, kGreen}, {6, 2, kBlue}, {7, 2, kBlue}};  // 7 % 4 = 3: the last frame
  for (const auto& row : rows) {
    clock.renderer->render(ClockTime{0, 0, row.second, 0});
    EXPECT_EQ(sprite.current_frame(), row.frame) << row.second;
    const image::PixelBuffer frame = read_target(*clock.target);
    if (row.second == 5) save_png(frame, "clock_sprite_frame_1");
    EXPECT_TRUE(near(frame.pixel(100, 100), row.color)) << row.second;
    EXPECT_TRUE(near(frame.pixel(20, 20), Rgba{0, 0, 0, 255})) << row.second;
  }
}

TEST(SvgClock, GlyphsFadeIntoEachOtherPixelByPixel) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("glyphs.svg"), {400, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  const auto& tens = dynamic_cast<const GlyphRenderer&>(*clock.renderer->renderers()[0]);
  const auto& units = dynamic_cast<const GlyphRenderer&>(*clock.renderer->renderers()[1]);
  EXPECT_EQ(tens.glyph_set(), units.glyph_set()) << "one set per prefix and pass";
  // Glyph 0 (30 x 40 units) and glyph 1 (10 x 40) centred by their ink on
  // the marker at (140, 50), scale 2; the common ink band 0..40 centred on it.
  ASSERT_EQ(units.rects().size(), 3u);
  EXPECT_EQ(units.rects()[0], (GlyphRect{250, 60, 60, 80}));
  EXPECT_EQ(units.rects()[1], (GlyphRect{270, 60, 20, 80}));
  // The full-size background in place: a finished one would ask for a frame.
  ASSERT_TRUE(testing::render_until(*clock.renderer, ClockTime{0, 0, 0, 0},
                                    [&] { return !clock.renderer->full_size_pending(); }));

  clock.renderer->render(ClockTime{0, 0, 0, 0});
  EXPECT_TRUE(near(read_target(*clock.target).pixel(280, 100), kRed));
  EXPECT_FALSE(clock.renderer->next_redraw());

  clock.renderer->render(ClockTime{0, 0, 1, 0});  // the fade from 0 to 1 starts
  EXPECT_TRUE(units.is_animating());
  EXPECT_FALSE(tens.is_animating());
  EXPECT_EQ(clock.renderer->next_redraw(), time.now + 16ms);
  time.now += 500ms;
  clock.renderer->render(ClockTime{0, 0, 1, 0});
  const image::PixelBuffer half = read_target(*clock.target);
  save_png(half, "clock_glyph_fade_half");
  EXPECT_TRUE(near(half.pixel(280, 100), Rgba{128, 0, 128, 255})) << "both glyphs, half each";
  EXPECT_TRUE(near(half.pixel(255, 100), Rgba{128, 0, 0, 255})) << "the old glyph alone, half";

  time.now += 500ms;
  clock.renderer->render(ClockTime{0, 0, 1, 0});
  EXPECT_FALSE(units.is_animating());
  const image::PixelBuffer after = read_target(*clock.target);
  EXPECT_TRUE(near(after.pixel(280, 100), kBlue));
  EXPECT_TRUE(near(after.pixel(255, 100), Rgba{0, 0, 0, 255}));
}

// Renders at the time until no restyle is pending, no crossfade runs and
// no scaled picture waits for the look at its size. On a busy machine a look
// at a new size can fail (a child that misses its deadline); it is asked
// for again after a wait, which the fake clock skips.
void settle(SvgClockRenderer& renderer, testing::FakeTime& time, const ClockTime& at) {
  ASSERT_TRUE(testing::render_until(renderer, at, [&] {
    if (renderer.crossfade()) time.now += 10s;
    const bool retry_waits = renderer.stretched() && !renderer.restyle_pending();
    if (retry_waits) time.now += std::chrono::hours(1);
    return !renderer.restyle_pending() && !renderer.crossfade() && !retry_waits;
  }));
}

// settle, and the full-size background in place too.
void settle_with_full_size(SvgClockRenderer& renderer, testing::FakeTime& time, const ClockTime& at) {
  settle(renderer, time, at);
  ASSERT_TRUE(testing::render_until(renderer, at, [&] { return !renderer.full_size_pending(); }));
}

TEST(SvgClock, AShowActionWithAFadeCrossfadesTheOldLookOut) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("show_fade.svg"), {200, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  SvgClockRenderer& renderer = *clock.renderer;
  settle(renderer, time, ClockTime{12, 0, 10, 0});
  EXPECT_TRUE(near(read_target(*clock.target).pixel(50, 50), kRed));

  Capture capture;
  const ClockTime late{12, 0, 40, 0};
  ASSERT_TRUE(testing::render_until(renderer, late, [&] { return renderer.crossfade().has_value(); }));
  EXPECT_TRUE(near(read_target(*clock.target).pixel(50, 50), kRed)) << "opacity 1 when it starts";
  EXPECT_EQ(renderer.next_redraw(), time.now + 16ms);

  time.now += 500ms;
  renderer.render(late);
  const image::PixelBuffer half = read_target(*clock.target);
  save_png(half, "clock_crossfade_half");
  EXPECT_TRUE(near(half.pixel(50, 50), Rgba{128, 0, 128, 255})) << "the average of red and blue";
  EXPECT_TRUE(near(half.pixel(150, 150), kBlue));

  time.now += 500ms;
  renderer.render(late);
  EXPECT_FALSE(renderer.crossfade());
  EXPECT_FALSE(renderer.next_redraw());
  EXPECT_TRUE(near(read_target(*clock.target).pixel(50, 50), kBlue));

  // The full-size job of the first frame may report at any point.
  auto info = capture.messages(kRenderer, Level::Info);
  std::erase_if(info, [](const std::string& line) { return line.starts_with("Full size background ready "); });
  ASSERT_GE(info.size(), 2u);
  EXPECT_EQ(info[0], "The style of the clock changed, drawing it again");
  EXPECT_EQ(std::count_if(info.begin(), info.end(), [](const std::string& line) {
              return line.rfind("New style drawn in ", 0) == 0;
            }),
            1);
  const auto debug = capture.messages(kRenderer, Level::Debug);
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "The old style fades out in 1s"), 1);
}

TEST(SvgClock, ALongFadeIsDrawnOnlyAsOftenAsItChangesWhatIsSeen) {
  const struct {
    std::string fade;
    std::string logged;
    std::chrono::nanoseconds interval;
  } rows[] = {
      {"1000000000000", "1000000000s", std::chrono::nanoseconds(3'921'568'627'450'980)},
      // Beyond what the steady clock holds: the fade saturates and is never over.
      {"18446744073709551615", "18446744073709551.615s", Clock::duration::max()},
  };
  for (const auto& row : rows) {
    std::string face = testing::fixture("show_fade.svg");
    face.replace(face.find("fade=\"1000\""), 11, "fade=\"" + row.fade + "\"");
    testing::FakeTime time;
    auto clock = testing::ready_clock(face, {100, 100}, time.function());
    ASSERT_TRUE(clock.renderer);
    SvgClockRenderer& renderer = *clock.renderer;
    ASSERT_TRUE(testing::render_until(renderer, ClockTime{12, 0, 10, 0}, [&] { return !renderer.restyle_pending(); }));
    Capture capture;
    const ClockTime late{12, 0, 40, 0};
    ASSERT_TRUE(testing::render_until(renderer, late, [&] { return renderer.crossfade().has_value(); }));
    const Clock::time_point started = time.now;
    // The hand does not sweep; nothing else needs frames sooner.
    if (row.interval == Clock::duration::max()) {
      EXPECT_EQ(renderer.next_redraw(), Clock::time_point::max()) << row.fade;
    } else {
      EXPECT_EQ(renderer.next_redraw(), started + row.interval) << row.fade;
    }
    time.now += std::chrono::hours(24 * 365);
    renderer.render(late);
    EXPECT_TRUE(renderer.crossfade()) << row.fade << " still fading a year on";
    EXPECT_TRUE(near(read_target(*clock.target).pixel(25, 25), kRed, 8)) << row.fade << " the old look barely faded";
    const auto debug = capture.messages(kRenderer, Level::Debug);
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "The old style fades out in " + row.logged), 1) << row.fade;
    const auto info = capture.messages(kRenderer, Level::Info);
    EXPECT_EQ(std::count(info.begin(), info.end(),
                         "The old style fades out over " + row.logged + ": it is drawn every " +
                             timing::format_duration(row.interval) + ", as often as the fade changes what is seen"),
              1)
        << row.fade;
  }
}

// A resize is drawn like a new look, on a job thread: the event-loop thread
// draws nothing new for it, and the old picture (both the background and
// the parts, as made for the old size) is shown scaled over the window
// until the look drawn at the new size is taken in. A look job already
// running goes on (one at a time); what it drew for a size the window no
// longer has is thrown away, and the look is asked for again.
TEST(SvgClock, AResizeIsDrawnAsANewLookWhileTheOldPictureShowsScaled) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("show_fade.svg"), {200, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  SvgClockRenderer& renderer = *clock.renderer;
  settle_with_full_size(renderer, time, ClockTime{12, 0, 10, 0});
  const ElementRenderer* hand = renderer.renderers().front().get();

  Capture capture;
  renderer.render(ClockTime{12, 0, 40, 0});
  ASSERT_TRUE(renderer.restyle_pending());
  renderer.resize(300, 300);
  EXPECT_TRUE(renderer.restyle_pending()) << "the look job of the old size runs on";
  EXPECT_EQ(clock.target->size(), (PixelSize{300, 300}));
  ASSERT_TRUE(renderer.stretched());
  EXPECT_EQ(renderer.stretched()->size, (PixelSize{200, 200}));
  EXPECT_EQ(renderer.background().width, 200u) << "nothing drawn on this thread";
  EXPECT_EQ(renderer.renderers().front().get(), hand);
  EXPECT_FALSE(renderer.needs_full_size()) << "the look at the new size comes at full size";

  renderer.render(ClockTime{12, 0, 40, 0});
  const image::PixelBuffer stretched = read_target(*clock.target);
  save_png(stretched, "clock_resize_stretched");
  // The 200 x 200 picture of 12:00:10 (its red spot over x and y 20..80)
  // covers the 300 x 300 window; drawn unscaled in the middle, (40, 40)
  // would fall outside the clock and (5, 5) on the clear colour.
  EXPECT_TRUE(near(stretched.pixel(40, 40), kRed));
  EXPECT_TRUE(near(stretched.pixel(5, 5), kBlue));
  EXPECT_TRUE(near(stretched.pixel(140, 40), kBlue));

  // A second resize meanwhile keeps scaling the picture of the first size,
  // evenly: in a 400 x 200 window the clock stays 200 x 200, in the middle.
  renderer.resize(240, 240);
  EXPECT_EQ(renderer.stretched()->size, (PixelSize{200, 200}));
  renderer.resize(400, 200);
  renderer.render(ClockTime{12, 0, 40, 0});
  const image::PixelBuffer wide = read_target(*clock.target);
  save_png(wide, "clock_resize_stretched_wide");
  EXPECT_TRUE(near(wide.pixel(100 + 40, 40), kRed));
  EXPECT_TRUE(near(wide.pixel(100 + 140, 40), kBlue));
  EXPECT_TRUE(near(wide.pixel(100 + 5, 195), kBlue));
  for (const uint32_t x : {40u, 95u, 305u, 360u}) {
    EXPECT_TRUE(near(wide.pixel(x, 40), Rgba{0, 0, 0, 255})) << x << ": the clear colour beside the clock";
  }
  renderer.resize(300, 300);
  settle(renderer, time, ClockTime{12, 0, 40, 0});
  EXPECT_FALSE(renderer.stretched());
  EXPECT_FALSE(renderer.crossfade()) << "swapped in without a fade";
  EXPECT_EQ(renderer.background().width, 300u);
  EXPECT_FALSE(renderer.full_size_pending());
  renderer.render(ClockTime{12, 0, 40, 0});
  EXPECT_TRUE(near(read_target(*clock.target).pixel(75, 75), kBlue)) << "the spot hidden at 12:00:40";

  const auto info = capture.messages(kRenderer, Level::Info);
  EXPECT_GE(std::count(info.begin(), info.end(), "The style of the clock changed, drawing it again"), 2);
  EXPECT_EQ(std::count_if(info.begin(), info.end(),
                          [](const std::string& line) { return line.starts_with("New style drawn in "); }),
            1)
      << "only the look at the size the window has is taken in";
  EXPECT_EQ(std::count(info.begin(), info.end(),
                       "Resized to 300x300: the clock is drawn again at that size, stretched until then"),
            2);
  const auto timing = capture.messages("tickstone_core::timing", Level::Info);
  ASSERT_EQ(timing.size(), 2u);
  EXPECT_EQ(timing[0].rfind("Resize: drawing at the new size took ", 0), 0u);
  EXPECT_EQ(timing[1].rfind("Resize: total ", 0), 0u);

  capture.clear();
  renderer.resize(0, 600);
  renderer.resize(300, 300);
  EXPECT_EQ(capture.messages(kRenderer, Level::Debug),
            (std::vector<std::string>{"Resize to unchanged size 300x300 - skipped"}));
  EXPECT_FALSE(renderer.stretched());
  EXPECT_TRUE(capture.messages("tickstone_core::timing", Level::Info).empty());
}

TEST(SvgClock, AFaceWithoutElementsDrawsItsBackgroundAndTheBadge) {
  Capture capture;
  auto clock = testing::ready_clock(fixture("static.svg"), {400, 200});
  ASSERT_TRUE(clock.renderer);
  EXPECT_EQ(clock.renderer->renderers().size(), 1u);
  EXPECT_EQ(capture.messages(kRenderer, Level::Info),
            (std::vector<std::string>{"No clock elements found in metadata - rendering as static SVG"}));
  // Size 50 %: the 100 x 50 drawing fills 200 x 100 in the middle.
  EXPECT_EQ(clock.renderer->drawn_size(), (PixelSize{200, 100}));
  Capture frames;
  clock.renderer->render(ClockTime{});
  EXPECT_EQ(frames.messages(kRenderer, Level::Debug), (std::vector<std::string>{"Rendering full size background 200x100..."}));
  clock.renderer->render(ClockTime{});
  EXPECT_EQ(frames.messages(kRenderer, Level::Debug).size(), 1u) << "one full-size job only";
  const image::PixelBuffer frame = read_target(*clock.target);
  save_png(frame, "clock_static");
  EXPECT_TRUE(near(frame.pixel(10, 10), Rgba{32, 64, 96, 255})) << "the face's background colour";
  EXPECT_TRUE(near(frame.pixel(200, 100), Rgba{255, 204, 0, 255}));
  // The badge: faint white in the middle of the margin below the clock.
  const auto badge = frame.pixel(200, 175);
  EXPECT_GE(badge[0], 32);
}

TEST(SvgClock, TheFullSizeBackgroundReplacesThePreview) {
  Capture capture;
  auto clock = testing::ready_clock(fixture("square.svg"), {300, 300});
  ASSERT_TRUE(clock.renderer);
  EXPECT_EQ(clock.renderer->background().width, 100u);
  ASSERT_TRUE(testing::render_until(*clock.renderer, ClockTime{}, [&] { return !clock.renderer->full_size_pending(); }));
  EXPECT_EQ(clock.renderer->background().width, 300u);
  const auto info = capture.messages(kRenderer, Level::Info);
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.back().rfind("Full size background ready ", 0), 0u);
  EXPECT_EQ(info.back().substr(info.back().size() - 18), " after the preview");
}

TEST(SvgClock, AFailedFullSizeBackgroundKeepsThePreview) {
  // The clock is told of a surface whose full-size picture exceeds what a
  // pixel buffer may hold, while its preview at a third does not.
  Capture capture;
  auto clock = testing::ready_clock(fixture("square.svg"), {64, 64}, system_now(), PixelSize{16500, 16500});
  ASSERT_TRUE(clock.renderer);
  ASSERT_TRUE(testing::render_until(*clock.renderer, ClockTime{}, [&] { return !clock.renderer->full_size_pending(); }));
  EXPECT_EQ(clock.renderer->background().width, 5500u);
  EXPECT_EQ(capture.messages(kRenderer, Level::Warn),
            (std::vector<std::string>{"Full size background failed: Failed to create pixmap"}));
}

// A face whose fill reaches more colour values than a look may change; the
// fill fails at second 10 (a face's first look in these tests), so that look
// has no fill, and gives a colour at any other second.
std::string over_the_recolour_limit_but_at_second_10() {
  std::string style;
  for (std::size_t i = 0; i <= svg::kMaxRecolouredValues; ++i) style += "fill:#000;";
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><metadata><tickstone>)"
         R"x(<fill id="dots" value="if($second == 10, 1 / ($second - 10), #ff0000)"/></tickstone></metadata>)x"
         R"(<rect width="100" height="100" fill="#0000ff"/><g id="dots" style=")" +
         style + R"("><rect width="10" height="10"/></g></svg>)";
}

TEST(SvgClock, AFailedRestyleKeepsTheLook) {
  const struct {
    std::string face;
    PixelSize size;
    std::string warning;
  } rows[] = {
      // From second 30 the size formula gives 10 %, at which the one-pixel-high
      // drawing has no pixel row left.
      {fixture("thin_when_late.svg"), {2000, 200}, "The clock keeps its look: Failed to create pixmap"},
      {over_the_recolour_limit_but_at_second_10(), {100, 100},
       "The clock keeps its look: the tint and fill actions reach more than 100000 colour values (fill, stroke and "
       "stop-color), the limit"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.warning);
    testing::FakeTime time;
    auto clock = testing::ready_clock(row.face, row.size, time.function());
    ASSERT_TRUE(clock.renderer);
    settle(*clock.renderer, time, ClockTime{12, 0, 10, 0});
    const PixelSize drawn = clock.renderer->drawn_size();
    const ElementRenderer* badge = clock.renderer->renderers().back().get();
    Capture capture;
    ASSERT_TRUE(testing::render_until(*clock.renderer, ClockTime{12, 0, 40, 0},
                                      [&] { return !clock.renderer->restyle_pending(); }));
    EXPECT_EQ(capture.messages(kRenderer, Level::Warn), (std::vector<std::string>{row.warning}));
    EXPECT_EQ(clock.renderer->drawn_size(), drawn);
    EXPECT_EQ(clock.renderer->renderers().back().get(), badge) << "the old parts stay";
    // The values were recorded: the same look is not tried again.
    clock.renderer->render(ClockTime{12, 0, 41, 0});
    EXPECT_FALSE(clock.renderer->restyle_pending());
  }
}

// A new look is shown as soon as its job has finished, not at the next
// tick: while it runs the renderer asks to be looked at every 5 ms, a
// finished job at once, and once its pictures are uploaded (between frames)
// a frame is due, the frame that shows it.
TEST(SvgClock, AFinishedRestyleMakesAFrameDueAtOnce) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("show_fade.svg"), {200, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  SvgClockRenderer& renderer = *clock.renderer;
  settle_with_full_size(renderer, time, ClockTime{12, 0, 10, 0});
  EXPECT_FALSE(renderer.next_check()) << "no job";

  renderer.render(ClockTime{12, 0, 40, 0});
  const Clock::time_point last_frame = time.now;
  ASSERT_TRUE(renderer.restyle_pending());
  const std::optional<Clock::time_point> check = renderer.next_check();
  EXPECT_TRUE(check == time.now + 5ms || check == last_frame) << "every 5 ms, at once once the job has finished";
  time.now += 5ms;
  bool finished = false;
  for (int i = 0; i < 30000 && !finished; ++i) {
    finished = renderer.next_check() == last_frame;
    if (!finished) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(finished) << "a finished job is looked at at once: since the last frame";
  EXPECT_FALSE(renderer.next_redraw()) << "no frame yet: the look is not in place";
  for (int step = 0; step < 100 && renderer.restyle_pending(); ++step) renderer.advance();
  EXPECT_FALSE(renderer.restyle_pending());
  EXPECT_TRUE(renderer.crossfade()) << "the fade starts when the look is taken in";
  EXPECT_EQ(renderer.next_redraw(), last_frame) << "the last frame's instant: due now";
  renderer.render(ClockTime{12, 0, 40, 0});
  EXPECT_EQ(renderer.next_redraw(), time.now + 16ms) << "now the fade's frames";
}

TEST(SvgClockPreparation, AWorkerThatDiesWithoutAMessageIsReported) {
  auto started = testing::start_clock(fixture("square.svg"), {100, 100});
  ASSERT_TRUE(started.preparation);
  {
    auto [sender, receiver] = make_channel<WorkerMessage>();
    started.preparation->receiver.emplace(std::move(receiver));
  }
  PreparationPoll polled = poll_preparation(*started.preparation);
  ASSERT_TRUE(std::holds_alternative<PreparationFailed>(polled));
  EXPECT_EQ(std::get<PreparationFailed>(polled).message, "Renderer preparation panicked");
  // The receiver is taken: later polls touch nothing.
  EXPECT_TRUE(std::holds_alternative<StillPreparing>(poll_preparation(*started.preparation)));
}

TEST(SvgClockPreparation, AnAbandonedJobStillEndsBeforeTheProgramDoes) {
  {
    auto started = testing::start_clock(fixture("three_hands.svg"), {400, 400});
    ASSERT_TRUE(started.preparation);
  }  // Nobody takes the preparation's message in.
  EXPECT_TRUE(wait_for_workers(std::chrono::seconds(60)));
  EXPECT_TRUE(wait_for_workers(std::chrono::milliseconds(0))) << "nothing is left to wait for";
}

TEST(SvgClockPreparation, StartupIsTimedStepByStep) {
  Capture capture;
  auto clock = testing::ready_clock(fixture("square.svg"), {90, 90});
  ASSERT_TRUE(clock.renderer);
  const auto timing = capture.messages("tickstone_core::timing", Level::Info);
  ASSERT_EQ(timing.size(), 5u);
  const char* prefixes[] = {"Startup: metadata parse took ", "Startup: GPU setup took ",
                            "Startup: pipeline creation took ", "Startup: preview preparation took ",
                            "Startup: total "};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(timing[i].rfind(prefixes[i], 0), 0u) << timing[i];
  EXPECT_GE(clock.target->presents(), 1) << "the loading indicator's first frame";
}

// The window's size known before the GPU set-up, the preview is made during
// it; a set-up that configures another size (the window changed meanwhile)
// has it made again at that size.
TEST(SvgClockPreparation, APreviewMadeDuringTheGpuSetUpServesOnlyTheSizeItWasMadeFor) {
  struct Case {
    PixelSize expected;
    size_t previews_made;
  };
  const Case cases[] = {{{300, 300}, 1}, {{150, 150}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.width);
    Capture capture;
    testing::Gpu& gpu = testing::test_gpu();
    auto target = std::make_shared<OffscreenTarget>(gpu.device, PixelSize{300, 300});
    auto preparation = create_svg_clock_with(
        fixture("square.svg"), {},
        [&]() -> std::expected<ClockGpuSetup, view::ViewError> {
          renderer::SurfaceConfiguration configuration;
          configuration.format = WGPUTextureFormat_RGBA8Unorm;
          configuration.width = 300;
          configuration.height = 300;
          return ClockGpuSetup{gpu.device, gpu.queue, target, configuration};
        },
        system_now(), testing::kFirstTime, c.expected);
    ASSERT_TRUE(preparation) << preparation.error().message;
    EXPECT_GE(target->presents(), 1) << "the loading indicator's first frame";
    PreparationPoll polled = testing::wait_for_preparation(*preparation);
    auto* renderer = std::get_if<std::unique_ptr<SvgClockRenderer>>(&polled);
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ((*renderer)->drawn_size(), (PixelSize{300, 300}));
    EXPECT_EQ((*renderer)->background().width, 100u) << "a third of the configured size";
    ASSERT_TRUE(wait_for_workers(std::chrono::seconds(30)));
    const auto debug = capture.messages(kRenderer, Level::Debug);
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "Rendering preview background..."), c.previews_made);
  }
}

TEST(SvgClockPreparation, PreparationFailuresAreReported) {
  const struct {
    std::string svg;
    std::string message;
  } rows[] = {
      // Read by the XML reader but not by the SVG parser.
      {R"(<html><metadata><tickstone/></metadata></html>)", "Failed to parse SVG: XML does not have <svg> root"},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><metadata><tickstone>)"
       R"(<sprite id="moon" value="1"/></tickstone></metadata><rect width="100" height="100"/></svg>)",
       "Failed to create sprite texture for digit 0: Element 'moon_0' not found in SVG"},
      // The first look is made by the preparation job, and its limit holds there.
      {[] {
         std::string face = over_the_recolour_limit_but_at_second_10();
         const std::string formula = "if($second == 10, 1 / ($second - 10), #ff0000)";
         face.replace(face.find(formula), formula.size(), "#ff0000");
         return face;
       }(),
       "the tint and fill actions reach more than 100000 colour values (fill, stroke and stop-color), the limit"},
  };
  for (const auto& row : rows) {
    auto started = testing::start_clock(row.svg, {100, 100});
    ASSERT_TRUE(started.preparation) << started.preparation.error().message;
    PreparationPoll polled = testing::wait_for_preparation(*started.preparation);
    ASSERT_TRUE(std::holds_alternative<PreparationFailed>(polled)) << row.message;
    EXPECT_EQ(std::get<PreparationFailed>(polled).message, row.message);
  }
}

// librsvg 2.54 panics laying out text this large, which ends its process; the
// rasteriser's child takes the blow and the clock reports a failure.
TEST(SvgClockPreparation, AFaceThatCrashesTheRasteriserFailsAndTheNextFacePrepares) {
  const std::string huge_text = R"(<text x="100" y="100" font-size="1e9">8</text>)";
  const std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><metadata><tickstone>)";
  const std::string part = open + R"(<rotate id="hand" value="$second * 6"/></tickstone></metadata>)" +
                           R"(<rect width="200" height="200" fill="#fff"/><g id="hand">)" + huge_text + "</g></svg>";
  auto started = testing::start_clock(part, {200, 200});
  ASSERT_TRUE(started.preparation) << started.preparation.error().message;
  PreparationPoll polled = testing::wait_for_preparation(*started.preparation);
  ASSERT_TRUE(std::holds_alternative<PreparationFailed>(polled));
  EXPECT_THAT(std::get<PreparationFailed>(polled).message,
              ::testing::StartsWith("Element 'hand' could not be drawn: The rasteriser crashed (signal 6, SIGABRT): "
                                    "thread '<unnamed>' panicked at 'assertion failed: h >= 0.0'"));

  // A pivot marker is measured while the metadata is read.
  const std::string marker = open + R"(<rotate id="hand" value="$second * 6" pivot="pin"/></tickstone></metadata>)" +
                             R"(<g id="pin">)" + huge_text +
                             R"(</g><g id="hand"><rect x="95" y="20" width="10" height="80"/></g></svg>)";
  auto refused = testing::start_clock(marker, {200, 200});
  ASSERT_FALSE(refused.preparation);
  EXPECT_THAT(refused.preparation.error().message,
              ::testing::StartsWith("Pivot marker 'pin' of element 'hand' could not be measured: The rasteriser "
                                    "crashed (signal 6, SIGABRT): "));

  auto next = testing::ready_clock(fixture("three_hands.svg"), {200, 200});
  EXPECT_TRUE(next.renderer) << "a good face after the crash";
}

// This process's children: the rasteriser's.
std::vector<pid_t> rasteriser_children() { return platform::testing::this_process_children(); }

TEST(SvgClock, ANumberPartWhoseDrawingFailedTriesAgainAfterItsWait) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("digits.svg"), {400, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  const auto& seconds = dynamic_cast<const DigitRenderer&>(*clock.renderer->renderers()[0]);
  // The first frame starts the full-size background's job, which may start
  // a child of its own: it is over before the children are counted.
  clock.renderer->render(ClockTime{0, 5, 0, 0});
  ASSERT_TRUE(wait_for_workers(std::chrono::seconds(30)));
  Capture capture;
  // The rasteriser's children squeezed of processor time: the part's
  // deadline passes, and the child it waited for is killed.
  const std::vector<pid_t> children = rasteriser_children();
  ASSERT_FALSE(children.empty());
  for (const pid_t child : children) ::kill(child, SIGSTOP);
  clock.renderer->render(ClockTime{0, 5, 7, 0});
  for (const pid_t child : children) ::kill(child, SIGCONT);
  EXPECT_EQ(seconds.last_number(), 0u) << "the old picture stays";
  // The clock stands still, so the label tries in the same frame, and may
  // meet a stopped child too.
  const auto warnings = capture.messages(kRenderer, Level::Warn);
  ASSERT_FALSE(warnings.empty());
  EXPECT_THAT(warnings[0], ::testing::StartsWith("The number part 'seconds' keeps its picture and tries again later: "));
  // Not again before a second has passed, then with a fresh child, which is
  // started in the background: until it runs, tries fail and wait longer.
  clock.renderer->render(ClockTime{0, 5, 8, 0});
  EXPECT_EQ(seconds.last_number(), 0u);
  time.now += 1s;
  for (int attempt = 0; attempt < 60 && seconds.last_number() != 8u; ++attempt) {
    if (attempt > 0) {
      std::this_thread::sleep_for(500ms);
      time.now += 10min;  // past any wait
    }
    clock.renderer->render(ClockTime{0, 5, 8, 0});
  }
  EXPECT_EQ(seconds.last_number(), 8u);
  EXPECT_THAT(capture.messages(kRenderer, Level::Info), ::testing::Contains("The number part 'seconds' draws again"));
  EXPECT_EQ(capture.messages(kRenderer, Level::Warn), warnings) << "logged once";

  // A second failure and recovery are debug records: the log writes each of
  // them, where an information record said again would only be counted.
  const std::vector<pid_t> again = rasteriser_children();
  ASSERT_FALSE(again.empty());
  for (const pid_t child : again) ::kill(child, SIGSTOP);
  time.now += 1s;
  clock.renderer->render(ClockTime{0, 5, 9, 0});
  for (const pid_t child : again) ::kill(child, SIGCONT);
  for (int attempt = 0; attempt < 60 && seconds.last_number() != 9u; ++attempt) {
    std::this_thread::sleep_for(500ms);
    time.now += 10min;
    clock.renderer->render(ClockTime{0, 5, 9, 0});
  }
  EXPECT_EQ(seconds.last_number(), 9u);
  const auto debug = capture.messages(kRenderer, Level::Debug);
  EXPECT_THAT(debug, ::testing::Contains(::testing::StartsWith("The number part 'seconds' failed again, and waits ")));
  EXPECT_THAT(debug, ::testing::Contains("The number part 'seconds' draws again"));
  EXPECT_EQ(std::ranges::count(capture.messages(kRenderer, Level::Info), "The number part 'seconds' draws again"), 1)
      << "logged once";
  EXPECT_EQ(capture.messages(kRenderer, Level::Warn), warnings) << "logged once";
}

// A window that goes through many sizes runs one look job at a time: what a
// job drew for a size the window no longer has is thrown away when it comes,
// and the look asked for again at the size the window has then. The last
// size's look is the one shown.
TEST(SvgClock, AStormOfResizesRunsOneLookJobAtATimeAndEndsAtTheLastSize) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("show_fade.svg"), {200, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  SvgClockRenderer& renderer = *clock.renderer;
  settle_with_full_size(renderer, time, ClockTime{12, 0, 10, 0});
  ASSERT_TRUE(wait_for_workers(std::chrono::seconds(30)));

  Capture capture;
  std::size_t most_jobs = 0;
  for (uint32_t i = 0; i < 60; ++i) {
    renderer.resize(200 + (i % 7) * 10, 200 + (i % 5) * 10);
    renderer.render(ClockTime{12, 0, 40, 0});
    most_jobs = std::max(most_jobs, running_workers());
    std::this_thread::sleep_for(2ms);
  }
  renderer.resize(260, 220);
  settle(renderer, time, ClockTime{12, 0, 40, 0});
  // A job's thread lets go of what it made after sending it, so the next
  // job may start while the last one's thread is still ending: two threads
  // at most, where a job for every size ran to its end before.
  EXPECT_LE(most_jobs, 2u) << "look jobs overlapped";
  EXPECT_FALSE(renderer.stretched());
  EXPECT_EQ(renderer.surface_size(), (PixelSize{260, 220}));
  EXPECT_EQ(renderer.drawn_size(), (PixelSize{220, 220}));
  const auto info = capture.messages(kRenderer, Level::Info);
  EXPECT_EQ(std::count_if(info.begin(), info.end(),
                          [](const std::string& line) { return line.starts_with("New style drawn in "); }),
            1);
}

// A face whose moving parts fit the part budget at a small size but not at a
// large one: at 4096 x 4096 each of its ten full-clock frames costs 128 MiB.
std::string frames_face() {
  std::string frames;
  for (int i = 0; i < 10; ++i) {
    frames += "<g id=\"frame_" + std::to_string(i) + "\"><rect width=\"100\" height=\"100\" fill=\"#" +
              std::string(6, static_cast<char>('0' + i)) + "\"/></g>";
  }
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><metadata><tickstone size="100">)"
         R"(<sprite id="frame" value="$second % 10"/></tickstone></metadata>)"
         R"(<rect width="100" height="100" fill="#0000ff"/>)" +
         frames + "</svg>";
}

// A look asked for at a new size that fails leaves the old picture scaled,
// and is asked for again a second later, then after twice as long for each
// failure in a row; only the first failure is a warning. A new size is
// tried at once.
TEST(SvgClock, ALookAtANewSizeThatFailedIsAskedForAgainAfterItsWait) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(frames_face(), {200, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  SvgClockRenderer& renderer = *clock.renderer;
  const ClockTime at{12, 0, 10, 0};
  ASSERT_TRUE(testing::render_until(renderer, at, [&] { return !renderer.full_size_pending(); }));

  Capture capture;
  renderer.resize(4096, 4096);
  const auto failures = [&] { return capture.messages(kRenderer, Level::Warn).size(); };
  const auto failed_again = [&] {
    const auto debug = capture.messages(kRenderer, Level::Debug);
    return std::count_if(debug.begin(), debug.end(), [](const std::string& line) {
      return line.starts_with("The look at the new size failed again, and is asked for again in ");
    });
  };
  // The jobs' results are awaited between frames: a frame of this size
  // keeps a software GPU busy for a while, and a frame drawn every
  // millisecond would leave it seconds of them to catch up with.
  const auto advance_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 60000 && !done(); ++i) {
      renderer.advance();
      std::this_thread::sleep_for(1ms);
    }
    return done();
  };
  renderer.render(at);
  ASSERT_TRUE(advance_until([&] { return failures() == 1; }));
  EXPECT_THAT(capture.messages(kRenderer, Level::Warn)[0],
              ::testing::StartsWith("The clock keeps its look: Failed to create sprite texture for digit "));
  EXPECT_TRUE(renderer.stretched()) << "the old picture stays, scaled";
  renderer.render(at);
  EXPECT_FALSE(renderer.restyle_pending()) << "not asked for again before its wait";

  time.now += 1s;
  renderer.render(at);
  EXPECT_TRUE(renderer.restyle_pending()) << "asked for again after a second";
  ASSERT_TRUE(advance_until([&] { return failed_again() == 1; }));
  EXPECT_THAT(capture.messages(kRenderer, Level::Debug),
              ::testing::Contains(::testing::StartsWith(
                  "The look at the new size failed again, and is asked for again in 2s: Failed to create")));
  time.now += 1s;
  renderer.render(at);
  EXPECT_FALSE(renderer.restyle_pending()) << "the second wait is twice as long";
  EXPECT_EQ(failures(), 1u) << "warned once";

  // A size the face fits is drawn at once, without waiting.
  renderer.resize(300, 300);
  settle(renderer, time, at);
  EXPECT_FALSE(renderer.stretched());
  EXPECT_EQ(renderer.background().width, 300u);
}

// A full-size background whose job failed (its child killed) is asked for
// again a second later: the low-resolution preview does not stay for the
// rest of the run.
TEST(SvgClock, AFullSizeBackgroundThatFailedIsAskedForAgainAfterItsWait) {
  testing::FakeTime time;
  const ClockTime at{3, 0, 45, 0};
  std::optional<testing::ReadyClock> clock;
  Capture capture;
  // The kill must land while the job waits for its stopped child; a job
  // that had not yet asked by then is drawn by a fresh child, and the
  // clock is made again.
  for (int attempt = 0; attempt < 5 && capture.messages(kRenderer, Level::Warn).empty(); ++attempt) {
    clock = testing::ready_clock(fixture("three_hands.svg"), {300, 300}, time.function());
    ASSERT_TRUE(clock->renderer);
    ASSERT_TRUE(wait_for_workers(std::chrono::seconds(30)));
    const std::vector<pid_t> children = rasteriser_children();
    ASSERT_FALSE(children.empty());
    for (const pid_t child : children) ::kill(child, SIGSTOP);
    capture.clear();
    clock->renderer->render(at);
    ASSERT_TRUE(clock->renderer->full_size_pending());
    std::this_thread::sleep_for(300ms);
    for (const pid_t child : children) ::kill(child, SIGKILL);
    ASSERT_TRUE(testing::render_until(*clock->renderer, at, [&] { return !clock->renderer->full_size_pending(); }));
  }
  SvgClockRenderer& renderer = *clock->renderer;
  const auto warnings = capture.messages(kRenderer, Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], ::testing::StartsWith("Full size background failed: "));
  const uint32_t preview_width = renderer.background().width;
  EXPECT_EQ(preview_width, 100u);
  EXPECT_TRUE(renderer.needs_full_size());
  renderer.render(at);
  EXPECT_FALSE(renderer.full_size_pending()) << "not asked for again before its wait";

  time.now += 1s;
  renderer.render(at);
  EXPECT_TRUE(renderer.full_size_pending()) << "asked for again after a second";
  ASSERT_TRUE(testing::render_until(renderer, at, [&] { return !renderer.full_size_pending(); }));
  // The children killed are replaced in the background; a try that finds
  // none ready yet fails too, and the next comes after a longer wait.
  for (int retry = 0; retry < 10 && renderer.background().width != 300u; ++retry) {
    std::this_thread::sleep_for(200ms);
    time.now += 10min;
    ASSERT_TRUE(testing::render_until(renderer, at, [&] { return !renderer.full_size_pending(); }));
  }
  EXPECT_EQ(renderer.background().width, 300u);
  EXPECT_THAT(capture.messages(kRenderer, Level::Info),
              ::testing::Contains(::testing::StartsWith("Full size background ready ")));
  EXPECT_EQ(capture.messages(kRenderer, Level::Warn), warnings);
}

TEST(SvgClock, AFrameWithoutASurfaceTextureDrawsNothingAndTheNextDrawsAgain) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("digits.svg"), {400, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  const auto& seconds = dynamic_cast<const DigitRenderer&>(*clock.renderer->renderers()[0]);
  ASSERT_TRUE(testing::render_until_number(*clock.renderer, time, ClockTime{0, 0, 7, 0}, seconds, 7));
  const int presents = clock.target->presents();
  const int configurations = clock.target->configurations();
  clock.target->fail_next_acquire();
  clock.renderer->render(ClockTime{0, 0, 8, 0});
  EXPECT_EQ(clock.target->presents(), presents);
  EXPECT_EQ(clock.target->configurations(), configurations + 1) << "the surface is configured again";
  EXPECT_EQ(seconds.last_number(), 7u) << "no part was updated";
  clock.renderer->render(ClockTime{0, 0, 8, 0});
  EXPECT_EQ(clock.target->presents(), presents + 1);
  EXPECT_TRUE(testing::render_until_number(*clock.renderer, time, ClockTime{0, 0, 8, 0}, seconds, 8));
}

TEST(SvgClock, EachPartGetsThePipelineItAsksFor) {
  // A sprite, a hand and a sprite: the hand between two unturned parts.
  auto clock = testing::ready_clock(fixture("mixed.svg"), {600, 200});
  ASSERT_TRUE(clock.renderer);
  clock.renderer->render(ClockTime{});
  const image::PixelBuffer frame = read_target(*clock.target);
  save_png(frame, "clock_mixed_pipelines");
  EXPECT_TRUE(near(frame.pixel(100, 100), kRed));
  EXPECT_TRUE(near(frame.pixel(360, 100), kGreen)) << "the bar turned a quarter to the right";
  EXPECT_TRUE(near(frame.pixel(500, 100), kBlue));
}

TEST(SvgClock, ANewLookOfAnotherSizeIsSwappedInWithoutACrossfade) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("shrink_with_fade.svg"), {200, 200}, time.function());
  ASSERT_TRUE(clock.renderer);
  SvgClockRenderer& renderer = *clock.renderer;
  settle(renderer, time, ClockTime{12, 0, 10, 0});
  EXPECT_EQ(renderer.drawn_size(), (PixelSize{200, 200}));
  Capture capture;
  ASSERT_TRUE(testing::render_until(renderer, ClockTime{12, 0, 40, 0}, [&] { return !renderer.restyle_pending(); }));
  EXPECT_FALSE(renderer.crossfade());
  EXPECT_EQ(renderer.drawn_size(), (PixelSize{100, 100}));
  EXPECT_FALSE(renderer.next_redraw());
  const image::PixelBuffer frame = read_target(*clock.target);
  EXPECT_TRUE(near(frame.pixel(100, 100), kBlue));
  EXPECT_TRUE(near(frame.pixel(20, 20), Rgba{0, 0, 0, 255})) << "outside the smaller clock";
  EXPECT_TRUE(near(frame.pixel(60, 60), kBlue)) << "the spot is gone";
  const auto debug = capture.messages(kRenderer, Level::Debug);
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "The old style fades out in 1s"), 0);
}

TEST(SvgClock, ASweepingHandAsksForAFrameEvery16Milliseconds) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("sweep.svg"), {100, 100}, time.function());
  ASSERT_TRUE(clock.renderer);
  // The full-size background in place: a finished one would ask for a frame.
  ASSERT_TRUE(testing::render_until(*clock.renderer, ClockTime{0, 0, 0, 500},
                                    [&] { return !clock.renderer->full_size_pending(); }));
  clock.renderer->render(ClockTime{0, 0, 0, 500});
  EXPECT_EQ(clock.renderer->next_redraw(), time.now + 16ms);
  time.now += 16ms;
  clock.renderer->render(ClockTime{0, 0, 0, 516});
  EXPECT_EQ(clock.renderer->next_redraw(), time.now + 16ms);
  auto still = testing::ready_clock(fixture("three_hands.svg"), {100, 100}, time.function());
  ASSERT_TRUE(still.renderer);
  ASSERT_TRUE(testing::render_until(*still.renderer, ClockTime{0, 0, 0, 500},
                                    [&] { return !still.renderer->full_size_pending(); }));
  still.renderer->render(ClockTime{0, 0, 0, 500});
  EXPECT_FALSE(still.renderer->next_redraw());
}

// The full-size background is drawn as soon as it is ready, not at the
// next tick: while its job runs the renderer asks to be looked at every
// 20 ms, and once the finished picture is uploaded a frame is due.
TEST(SvgClock, AFinishedFullSizeBackgroundMakesAFrameDueAtOnce) {
  testing::FakeTime time;
  auto clock = testing::ready_clock(fixture("three_hands.svg"), {300, 300}, time.function());
  ASSERT_TRUE(clock.renderer);
  EXPECT_FALSE(clock.renderer->next_check()) << "no job yet";
  clock.renderer->render(ClockTime{3, 0, 45, 0});
  const Clock::time_point last_frame = time.now;
  ASSERT_TRUE(clock.renderer->full_size_pending());
  const std::optional<Clock::time_point> check = clock.renderer->next_check();
  EXPECT_TRUE(check == time.now + 20ms || check == last_frame) << "every 20 ms, at once once the job has finished";
  const uint32_t preview_width = clock.renderer->background().width;
  time.now += 5ms;
  bool finished = false;
  for (int i = 0; i < 30000 && !finished; ++i) {
    finished = clock.renderer->next_check() == last_frame;
    if (!finished) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(finished) << "a finished job is looked at at once: since the last frame";
  EXPECT_FALSE(clock.renderer->next_redraw());
  for (int step = 0; step < 100 && clock.renderer->full_size_pending(); ++step) clock.renderer->advance();
  EXPECT_FALSE(clock.renderer->full_size_pending());
  EXPECT_GT(clock.renderer->background().width, preview_width);
  EXPECT_EQ(clock.renderer->next_redraw(), last_frame) << "the last frame's instant: due now";
  clock.renderer->render(ClockTime{3, 0, 45, 0});
  EXPECT_FALSE(clock.renderer->next_redraw());
  EXPECT_FALSE(clock.renderer->next_check());
}

// Draws a hand as the scene does and as it would without its frame area.
// One frame of `parts` over `background` on a black offscreen target.
image::PixelBuffer draw_offscreen(testing::Gpu& gpu, const UploadContext& upload, PixelSize surface, PixelSize drawn,
                                  const renderer::TextureBindGroup& background, const ElementRenderers& parts,
                                  const ClockTime& time) {
  OffscreenTarget target(gpu.device, surface);
  const gpu::TextureView view = gpu::create_view(*target.acquire(), "Frame");
  const gpu::CommandEncoder encoder = gpu::create_command_encoder(gpu.device, "Encoder");
  draw_scene(encoder, view, surface, drawn, *upload.pipelines, WGPUColor{0, 0, 0, 1}, background, parts, time);
  gpu::submit(gpu.queue, gpu::finish(encoder, "Commands"));
  return read_target(target);
}

// A look uploaded in many small steps draws what it draws uploaded in one:
// every picture whole (a sprite's frames, a hand, glyphs shared by two
// parts, the background), and the list handed over only after the last step.
TEST(LookUpload, ManySmallStepsDrawWhatOneStepDraws) {
  testing::Gpu& gpu = testing::test_gpu();
  const auto pipelines = create_clock_pipelines(gpu.device, WGPUTextureFormat_RGBA8Unorm);
  const PixelSize surface{300, 150};
  for (const char* name : {"mixed.svg", "glyphs.svg"}) {
    SCOPED_TRACE(name);
    const std::string svg = fixture(name);
    auto face = metadata::parse_metadata(svg, {});
    ASSERT_TRUE(face) << face.error();
    auto tree = svg::parse_svg(svg);
    ASSERT_TRUE(tree) << tree.error();
    const PixelSize drawn = compute_drawn_size(tree->width(), tree->height(), surface);
    const auto upload = [&](renderer::UploadAllowance allowance, int& steps) {
      auto renderers = create_element_renderers(svg, face->elements, surface, surface, drawn);
      EXPECT_TRUE(renderers) << renderers.error();
      auto background = svg::render_svg(svg, drawn.width, drawn.height);
      EXPECT_TRUE(background) << background.error();
      LookUpload look(UploadContext{gpu.device, gpu.queue, pipelines}, std::move(*background),
                      renderer::Filtering::Linear, std::move(*renderers));
      for (steps = 1; !look.step(allowance); ++steps) EXPECT_FALSE(look.done());
      EXPECT_TRUE(look.done());
      renderer::TextureBindGroup picture = *look.take_background();
      ElementRenderers parts = look.take_renderers();
      for (auto& part : parts) part->update(gpu.queue, ClockTime{0, 0, 21, 0});
      return draw_offscreen(gpu, UploadContext{gpu.device, gpu.queue, pipelines}, surface, drawn, picture, parts,
                            ClockTime{0, 0, 21, 0});
    };
    int one_step = 0;
    const image::PixelBuffer whole = upload(renderer::kUnlimitedUpload, one_step);
    int small_steps = 0;
    const image::PixelBuffer stepped = upload(4096, small_steps);
    EXPECT_EQ(one_step, 1);
    EXPECT_GT(small_steps, 10);
    save_png(stepped, "look_upload_" + std::string(name).substr(0, std::string(name).find('.')));
    EXPECT_TRUE(std::ranges::equal(whole.data(), stepped.data())) << "the pictures differ";
  }
}

class WholeQuad final : public ElementRenderer {
public:
  explicit WholeQuad(const ElementRenderer& part) : part_(part) {}
  std::expected<void, std::string> prepare(const ElementContext&) override { return {}; }
  bool upload(UploadContext&) override { return true; }
  void update(const gpu::Queue&, const ClockTime&) override {}
  void render(const gpu::RenderPassEncoder& pass, const ClockTime& time) const override { part_.render(pass, time); }
  uint8_t pipeline_index() const override { return part_.pipeline_index(); }

private:
  const ElementRenderer& part_;
};

TEST(SvgClock, AHandDrawnInItsFrameAreaShowsEveryPixelTheWholeQuadWould) {
  // A wide drawing on a surface that centres it half-way into a pixel; the
  // hand has a tail past its off-centre pivot and soft edges.
  constexpr std::string_view kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200">
    <g id="hand"><rect x="116" y="30" width="8" height="110" rx="4" fill="#e0c060"/>
      <circle cx="120" cy="110" r="9" fill="#ffffff" fill-opacity="0.5"/></g></svg>)";
  auto tree = svg::parse_svg(kSvg);
  ASSERT_TRUE(tree) << tree.error();
  const PixelSize surface{401, 300};
  const PixelSize drawn = compute_drawn_size(tree->width(), tree->height(), surface);
  GlyphSetCache cache;
  auto hand = *HandRenderer::create(
      {"hand", metadata::Rotate{*formula::ValueExpression::compile("$second * 7.3", {}), metadata::Point{120, 110},
                                std::nullopt}});
  PartMemory memory;
  ASSERT_TRUE(hand->prepare({kSvg, *tree, cache, surface, surface, drawn, memory}));
  testing::Gpu& gpu = testing::test_gpu();
  UploadContext upload{gpu.device, gpu.queue, renderer::create_pipelines(gpu.device, WGPUTextureFormat_RGBA8Unorm)};
  hand->upload(upload);
  renderer::write_background_quad(gpu.queue, *upload.pipelines, drawn, surface);
  auto clear = image::PixelBuffer::create(1, 1);
  const renderer::TextureBindGroup background =
      renderer::create_texture_bind_group(gpu.device, gpu.queue, *clear, "Background");
  ElementRenderers clipped;
  clipped.push_back(std::move(hand));
  ElementRenderers whole;
  whole.push_back(std::make_unique<WholeQuad>(*clipped.front()));

  const auto draw = [&](const ElementRenderers& parts, const ClockTime& time) {
    return draw_offscreen(gpu, upload, surface, drawn, background, parts, time);
  };
  for (uint32_t second : {0u, 3u, 12u, 25u, 41u, 59u}) {
    const ClockTime time{0, 0, second, 0};
    clipped.front()->update(gpu.queue, time);
    const auto scissor = scissor_for(*clipped.front()->frame_area(), drawn, surface);
    ASSERT_TRUE(scissor);
    EXPECT_LT(uint64_t{scissor->width} * scissor->height, uint64_t{drawn.width} * drawn.height / 2) << second;
    const image::PixelBuffer got = draw(clipped, time);
    const image::PixelBuffer want = draw(whole, time);
    EXPECT_TRUE(std::ranges::equal(got.data(), want.data())) << "at " << second * 7.3 << " degrees";
    if (second == 41) save_png(got, "clock_clipped_hand");
  }
}

// A part's whole canvas drawn through the shared quad, as parts were drawn
// before they kept only their ink: the picture a kept box must reproduce.
class WholeCanvas final : public ElementRenderer {
public:
  WholeCanvas(const gpu::Device& device, const gpu::Queue& queue, const renderer::Pipelines& pipelines,
              const image::PixelBuffer& canvas, std::optional<std::array<float, 24>> turn)
      : texture_(renderer::create_texture_bind_group(device, queue, canvas, "Whole Canvas")) {
    if (!turn) return;
    transform_ = gpu::create_buffer_with_data(device, "Whole Canvas Transform", WGPUBufferUsage_Uniform,
                                              std::as_bytes(std::span(*turn)));
    const std::array<WGPUBindGroupEntry, 1> entries{
        gpu::buffer_group_entry(0, transform_, 0, renderer::kTransformUniformSize)};
    transform_group_ = gpu::create_bind_group(device, "Whole Canvas Transform", pipelines.transform_layout, entries);
  }
  std::expected<void, std::string> prepare(const ElementContext&) override { return {}; }
  bool upload(UploadContext&) override { return true; }
  void update(const gpu::Queue&, const ClockTime&) override {}
  void render(const gpu::RenderPassEncoder& pass, const ClockTime&) const override {
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture_.bind_group.get(), 0, nullptr);
    if (transform_group_) {
      const uint32_t offset = 0;
      wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, transform_group_.get(), 1, &offset);
    }
    wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
  }
  uint8_t pipeline_index() const override {
    return transform_group_ ? renderer::kDynamicPipeline : renderer::kStaticPipeline;
  }

private:
  renderer::TextureBindGroup texture_;
  gpu::Buffer transform_;
  gpu::BindGroup transform_group_;
};

TEST(SvgClock, PartsKeptToTheirInkDrawEveryPixelTheirWholeCanvasWould) {
  // A wide drawing centred half-way into a pixel, parts with
  // soft edges, one touching the drawing's edge, one of text.
  constexpr std::string_view kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200">
    <g id="hand"><rect x="116" y="30" width="8" height="110" rx="4" fill="#e0c060"/>
      <circle cx="120" cy="110" r="9" fill="#ffffff" fill-opacity="0.5"/></g>
    <g id="moon"><g id="moon_0"><circle cx="40" cy="50" r="17.3" fill="#80c0ff" fill-opacity="0.7"/></g>
      <g id="moon_1"><rect x="280.5" y="0" width="19.5" height="33.3" fill="#ff4020"/></g></g>
    <g id="count"><text x="200" y="160" font-size="31" fill="#40ff80">0</text></g></svg>)";
  auto tree = svg::parse_svg(kSvg);
  ASSERT_TRUE(tree) << tree.error();
  // 402 × 268 drawn on 402 × 301 starts half-way into a row, 451 × 301 on
  // 502 × 301 half-way into a column.
  for (const PixelSize surface : {PixelSize{402, 301}, PixelSize{502, 301}}) {
    const PixelSize drawn = compute_drawn_size(tree->width(), tree->height(), surface);
    testing::Gpu& gpu = testing::test_gpu();
    UploadContext upload{gpu.device, gpu.queue, renderer::create_pipelines(gpu.device, WGPUTextureFormat_RGBA8Unorm)};
    renderer::write_background_quad(gpu.queue, *upload.pipelines, drawn, surface);
    auto clear = image::PixelBuffer::create(1, 1);
    const renderer::TextureBindGroup background =
        renderer::create_texture_bind_group(gpu.device, gpu.queue, *clear, "Background");
    const auto draw = [&](const ElementRenderers& parts, const ClockTime& time) {
      return draw_offscreen(gpu, upload, surface, drawn, background, parts, time);
    };
    const auto canvas_of = [&](std::string_view id) {
      return *svg::render_element(*tree, id, surface.width, surface.height);
    };
    const auto compile = [](std::string_view text) { return *formula::ValueExpression::compile(text, {}); };

    const struct {
      metadata::ClockElement element;
      std::string canvas_id;
      ClockTime time;
    } rows[] = {
        {{"hand", metadata::Rotate{compile("$second * 7.3"), metadata::Point{120, 110}, std::nullopt}},
         "hand",
         {0, 0, 0, 0}},
        {{"hand", metadata::Rotate{compile("$second * 7.3"), metadata::Point{120, 110}, std::nullopt}},
         "hand",
         {0, 0, 41, 0}},
        {{"moon", metadata::Sprite{compile("$second"), std::nullopt}}, "moon_0", {0, 0, 0, 0}},
        {{"moon", metadata::Sprite{compile("$second"), std::nullopt}}, "moon_1", {0, 0, 1, 0}},
        {{"count", metadata::Text{compile("0")}}, "count", {0, 0, 0, 0}},
    };
    for (const auto& row : rows) {
      GlyphSetCache cache;
      PartMemory memory;
      auto part = *create_element_renderer(row.element);
      ASSERT_TRUE(part->prepare({kSvg, *tree, cache, surface, surface, drawn, memory}));
      EXPECT_LT(memory.used(), picture_cost(drawn.width, drawn.height) / 4) << row.canvas_id << " keeps its ink only";
      part->upload(upload);
      part->update(gpu.queue, row.time);
      std::optional<std::array<float, 24>> turn;
      if (const auto* hand = dynamic_cast<const HandRenderer*>(part.get())) {
        turn = transform_uniform(static_cast<float>(row.time.second) * 7.3f, hand->pivot()[0], hand->pivot()[1],
                                 hand->aspect());
      }
      ElementRenderers kept;
      kept.push_back(std::move(part));
      ElementRenderers whole;
      whole.push_back(
          std::make_unique<WholeCanvas>(gpu.device, gpu.queue, *upload.pipelines, canvas_of(row.canvas_id), turn));
      const image::PixelBuffer got = draw(kept, row.time);
      const image::PixelBuffer want = draw(whole, row.time);
      ASSERT_TRUE(covered_box(want)) << row.canvas_id << " draws something";
      size_t differing = 0;
      int largest = 0;
      for (size_t i = 0; i < got.data().size(); ++i) {
        const int d = std::abs(int{got.data()[i]} - int{want.data()[i]});
        if (d != 0) ++differing;
        largest = std::max(largest, d);
      }
      // Unturned parts are copied texel for texel. A turned part samples
      // between texels, and its coordinate in the box is computed rather than
      // given, so the filter's weights can round the other way: a level at most,
      // at a few pixels of its edge.
      if (turn) {
        EXPECT_LE(largest, 1) << row.canvas_id << " at " << row.time.second;
        EXPECT_LT(differing, 40u) << row.canvas_id << " at " << row.time.second;
      } else {
        EXPECT_EQ(differing, 0u) << row.canvas_id << " at " << row.time.second << ", largest difference " << largest;
      }
      save_png(want, "whole_canvas_" + row.canvas_id + "_" + std::to_string(row.time.second));
      save_png(got, "kept_ink_" + row.canvas_id + "_" + std::to_string(row.time.second));
    }
  }
}

TEST(SvgClock, AFaceWhosePartsNeedMoreThanTheBudgetFailsItsPreparation) {
  constexpr std::string_view kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
    <g id="a"><rect width="100" height="100" fill="#e0c060"/></g>
    <g id="b"><g id="b_0"><rect width="50" height="100" fill="#e0c060"/></g></g></svg>)";
  auto tree = svg::parse_svg(kSvg);
  ASSERT_TRUE(tree) << tree.error();
  const PixelSize size{100, 100};
  const auto compile = [](std::string_view text) { return *formula::ValueExpression::compile(text, {}); };
  GlyphSetCache cache;
  // Room for the first part (100 × 100 pixels, 80000 bytes with their
  // texture, and 32 KiB for the GPU's objects) and not the second (51 × 100
  // with its transparent rim, 40800 bytes and 32 KiB).
  PartMemory memory(150'000);
  const ElementContext context{kSvg, *tree, cache, size, size, size, memory};
  auto a = *create_element_renderer({"a", metadata::Rotate{compile("0"), std::nullopt, std::nullopt}});
  auto b = *create_element_renderer({"b", metadata::Sprite{compile("0"), std::nullopt}});
  ASSERT_TRUE(a->prepare(context));
  EXPECT_EQ(memory.used(), 80'000u + kPictureOverhead);
  auto refused = b->prepare(context);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Failed to create sprite texture for digit 0: The moving parts need at least 182 KiB for their pictures "
            "(pixels and textures), more than the limit of 146.5 KiB: the limit was reached at part 'b'");
  EXPECT_EQ(memory.used(), 80'000u + kPictureOverhead) << "nothing kept for the refused part";
  a.reset();
  EXPECT_EQ(memory.used(), 0u) << "a dropped part gives its memory back";
}

}  // namespace
}  // namespace tickstone::clock
