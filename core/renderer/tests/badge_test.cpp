/*
 * Tests the small badge under the clock from its geometry to its drawn pixels. The geometry tests
 * compare computed sizes and positions with numbers worked out by hand, and need no GPU. The image
 * test checks the embedded PNG whose size, 804 by 112, those tests pass in as plain numbers. The
 * renderer tests draw offscreen and read the frame back, once with a prepared badge and once
 * without.
 */
#include <gtest/gtest.h>

#include "offscreen.h"
#include "tickstone/canvas/canvas.h"
#include "tickstone/log/log.h"
#include "tickstone/renderer/badge.h"
#include "tickstone/renderer/embedded.h"

namespace tickstone::renderer {
namespace {

using Rgba = std::array<uint8_t, 4>;

// The expected numbers work out like this: 1080 * 0.019 = 20.52 rounds to 21, 21 * 804 / 112 =
// 150.75 to 151, and (1920 - 151) / 2 = 884.5 to 885. The margin is (1080 - 972) / 2 = 54, its
// middle lies at 1053, and 1053 - 10.5 = 1042.5 rounds to 1043.
TEST(BadgeGeometry, FullHdWindowWithAClockBoxOf972) {
  const BadgeGeometry geometry = badge_geometry({1920, 1080}, 972, 804, 112);
  EXPECT_EQ(geometry.g, 21u);
  EXPECT_EQ(geometry.o, 151u);
  EXPECT_EQ(geometry.x, 885.0f);
  EXPECT_EQ(geometry.y, 1043.0f);  // rows 1043 to 1063, middle 1053.5 in the 54-pixel margin
}

TEST(BadgeGeometry, TinyWindowsStillGetOnePixel) {
  // The narrow side decides here, not the height of 400: even 26 * 0.019 = 0.494 would round to 0,
  // so the lower limit of one pixel has to step in.
  for (uint32_t side : {1u, 10u, 26u}) {
    const BadgeGeometry geometry = badge_geometry({side, 400}, 300, 804, 112);
    EXPECT_EQ(geometry.g, 1u) << side;
    EXPECT_EQ(geometry.o, 7u) << side;  // 804 / 112 = 7.18
    const auto badge = prepare_badge({side, 400}, 300);
    ASSERT_TRUE(badge) << badge.error();
    EXPECT_EQ(badge->pixels.width(), 7u) << side;
    EXPECT_EQ(badge->pixels.height(), 1u) << side;
  }
  EXPECT_EQ(badge_geometry({27, 27}, 27, 804, 112).g, 1u);  // 27 * 0.019 = 0.513 rounds to 1
  EXPECT_EQ(badge_geometry({0, 0}, 0, 804, 112).g, 1u);
  // An image far higher than wide rounds to no width; the quad still spans a pixel.
  const BadgeGeometry thin = badge_geometry({10, 400}, 300, 1, 112);
  EXPECT_EQ(thin.o, 0u);
  const QuadVertices quad = badge_quad(thin, {10, 400});
  // A vertex is five floats, so 0 and 5 are the x of the two bottom corners. Clip space is 2 wide,
  // which makes one pixel of ten 2 / 10.
  EXPECT_FLOAT_EQ(quad[5] - quad[0], 2.0f / 10.0f) << "right minus left edge: one of ten pixels";
}

TEST(BadgeGeometry, ClockBoxAsHighAsTheWindowCentresOnTheBottomEdge) {
  const BadgeGeometry geometry = badge_geometry({1000, 800}, 800, 804, 112);
  EXPECT_EQ(geometry.g, 15u);                                 // 800 * 0.019 = 15.2
  EXPECT_EQ(geometry.y, std::round(800.0f - 7.5f));           // half of it below the window
  EXPECT_EQ(badge_geometry({1000, 800}, 900, 804, 112).y, geometry.y);  // a box beyond the window counts as no margin
}

TEST(BadgeGeometry, QuadInClipSpace) {
  const BadgeGeometry geometry{20, 100, 50, 30};
  const QuadVertices quad = badge_quad(geometry, {200, 100});
  const QuadVertices want = quad_vertices(-0.5f, 0.0f, 0.5f, 0.4f);
  for (size_t i = 0; i < quad.size(); ++i) EXPECT_FLOAT_EQ(quad[i], want[i]) << i;
}

// Other tests in this file rely on the size checked here. If the picture is replaced by one of
// another size, their 804 and 112 and the expected results have to change too.
TEST(BadgeImage, IsOurFaintWhiteWordmark) {
  auto image = canvas::decode_png(embedded::badge_png);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width(), 804u);
  EXPECT_EQ(image->height(), 112u);
  uint8_t max_alpha = 0;
  size_t at_60 = 0, drawn = 0;
  for (uint32_t y = 0; y < 112; ++y) {
    for (uint32_t x = 0; x < 804; ++x) {
      const Rgba p = image->pixel(x, y);
      max_alpha = std::max(max_alpha, p[3]);
      if (p[3] > 0) ++drawn;
      if (p[3] == 60) ++at_60;
      EXPECT_EQ(p[0], p[3]);  // white, premultiplied
    }
  }
  EXPECT_EQ(max_alpha, 88);
  // Doubling the count keeps the test in whole numbers: more than half of the pixels that are not
  // fully transparent must have alpha 60.
  EXPECT_GT(at_60 * 2, drawn);  // mostly 60
}

// The log capture starts before the pipelines are made, so GPU errors from set-up and upload count
// as well as those from drawing. The test binds the index buffer and the static pipeline itself
// before it calls render.
TEST(BadgeRenderer, DrawsTheBadgeInItsRectangleOnly) {
  auto& gpu_state = testing::offscreen();
  tickstone::log::Capture capture;
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  BadgeRenderer badge;
  EXPECT_FALSE(badge.prepared());
  const window::PixelSize window{1920, 1080};
  ASSERT_TRUE(badge.prepare(gpu_state.device, gpu_state.queue, window, 972));
  ASSERT_TRUE(badge.prepared());
  EXPECT_EQ(badge.pipeline_index(), 0);
  EXPECT_FALSE(badge.is_animating());
  const image::PixelBuffer frame = testing::draw_offscreen(1920, 1080, {0, 0, 0, 1}, [&](const auto& pass) {
    wgpuRenderPassEncoderSetIndexBuffer(pass.get(), pipelines->index_buffer.get(), WGPUIndexFormat_Uint16, 0,
                                        WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines->pipelines[kStaticPipeline].get());
    badge.render(pass);
  });
  testing::save_png(frame, "badge_1920x1080");
  // Lit pixels only inside x 885..1035, y 1043..1063, and some are lit.
  size_t lit = 0;
  for (uint32_t y = 0; y < 1080; ++y) {
    for (uint32_t x = 0; x < 1920; ++x) {
      const Rgba p = frame.pixel(x, y);
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      ++lit;
      // The limits follow from the geometry: 885 + 151 = 1036 and 1043 + 21 = 1064, both
      // exclusive.
      EXPECT_TRUE(x >= 885 && x < 1036 && y >= 1043 && y < 1064) << x << "," << y;
      // The image's alpha reaches 88, and white at that alpha over black gives about 88, so 90
      // leaves a little room for rounding.
      EXPECT_LE(p[0], 90);  // faint
    }
  }
  // The rectangle has 151 * 21 = 3171 pixels. The low bound only makes sure that something was
  // drawn, as the loop above would also pass on an empty frame.
  EXPECT_GT(lit, 300u);
  EXPECT_TRUE(capture.messages("tickstone_core::renderer::gpu", tickstone::log::Level::Error).empty());
}

// The pass has a pipeline but no index buffer, so an indexed draw would be invalid here. The pixel
// has to keep the clear colour.
TEST(BadgeRenderer, UnpreparedDrawsNothing) {
  auto& gpu_state = testing::offscreen();
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  const BadgeRenderer badge;
  const image::PixelBuffer frame = testing::draw_offscreen(8, 8, {0, 0, 0, 1}, [&](const auto& pass) {
    wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines->pipelines[kStaticPipeline].get());
    badge.render(pass);
  });
  EXPECT_EQ(frame.pixel(4, 4), (Rgba{0, 0, 0, 255}));
}

}  // namespace
}  // namespace tickstone::renderer
