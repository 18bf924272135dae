#include <array>
#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

#include "offscreen.h"
#include "tickstone/log/log.h"
#include "tickstone/renderer/embedded.h"
#include "tickstone/renderer/gpu_context.h"
#include "tickstone/renderer/number_text.h"
#include "tickstone/renderer/pipelines.h"
#include "tickstone/renderer/texture.h"

namespace tickstone::renderer {
namespace {

using Rgba = std::array<uint8_t, 4>;
using testing::near;
using testing::offscreen;

constexpr std::string_view kGpuTarget = "tickstone_core::renderer::gpu";

// ---- Quad fitting -------------------------------------------------------------

TEST(BackgroundQuad, CoversTheCentredDrawnRectangle) {
  EXPECT_EQ(background_quad({1080, 1080}, {1920, 1080}),
            quad_vertices(-0.5625f, -1.0f, 0.5625f, 1.0f));
  EXPECT_EQ(background_quad({800, 600}, {800, 600}), quad_vertices(-1, -1, 1, 1));
  const QuadVertices quad = background_quad({300, 100}, {600, 400});
  EXPECT_EQ(quad, (QuadVertices{-0.5f, -0.25f, 0, 0, 1, 0.5f, -0.25f, 0, 1, 1, 0.5f, 0.25f, 0, 1, 0, -0.5f, 0.25f, 0, 0, 0}));
}

TEST(BackgroundQuad, ItsRectangleInPixelsMatchesTheQuad) {
  const SurfaceRect rect = background_rect({1080, 1080}, {1920, 1080});
  EXPECT_EQ((std::array{rect.left, rect.top, rect.width, rect.height}), (std::array{420.0f, 0.0f, 1080.0f, 1080.0f}));
}

// An odd margin leaves its extra pixel to the right and below: the clock
// stands on whole pixels, where a picture of its size meets the pixels texel
// for texel.
TEST(BackgroundQuad, TheClockStandsOnWholePixelsWhateverTheMargin) {
  struct Case {
    window::PixelSize drawn, surface;
    std::array<float, 4> rect;  // left, top, width, height
  };
  const Case cases[] = {
      {{301, 100}, {600, 401}, {149, 150, 301, 100}},
      // A 1024 x 341 clock on 1280 x 800 leaves 459 rows.
      {{1024, 341}, {1280, 800}, {128, 229, 1024, 341}},
      {{973, 973}, {1920, 1080}, {473, 53, 973, 973}},
      // Larger than the surface: still whole pixels, the odd one on the left and above.
      {{901, 600}, {800, 600}, {-51, 0, 901, 600}},
  };
  for (const Case& c : cases) {
    const SurfaceRect rect = background_rect(c.drawn, c.surface);
    EXPECT_EQ((std::array{rect.left, rect.top, rect.width, rect.height}), c.rect) << c.drawn.width;
    // The quad lies on the same pixels.
    const float w = static_cast<float>(c.surface.width);
    const float h = static_cast<float>(c.surface.height);
    EXPECT_EQ(background_quad(c.drawn, c.surface),
              quad_vertices(2 * c.rect[0] / w - 1, 1 - 2 * (c.rect[1] + c.rect[3]) / h,
                            2 * (c.rect[0] + c.rect[2]) / w - 1, 1 - 2 * c.rect[1] / h))
        << c.drawn.width;
  }
}

TEST(BackgroundQuad, ZeroSurfaceSideCountsAsOne) {
  const QuadVertices quad = background_quad({10, 20}, {0, 0});
  // On the one-pixel surface the drawing starts 5 pixels left and 10 above it.
  EXPECT_EQ(quad, quad_vertices(-11, -19, 9, 21));
  for (float value : quad) EXPECT_TRUE(std::isfinite(value));
}

TEST(BackgroundQuad, NearestFilteringWhereverThePictureHasTheDrawnSize) {
  struct Case {
    window::PixelSize picture, drawn, surface;
    Filtering expected;
  };
  const Case cases[] = {
      {{972, 972}, {972, 972}, {1920, 1080}, Filtering::Nearest},   // the built-in face, full size
      {{324, 324}, {972, 972}, {1920, 1080}, Filtering::Linear},    // its preview, stretched
      {{973, 973}, {973, 973}, {1920, 1080}, Filtering::Nearest},   // odd margins, on whole pixels all the same
      {{972, 971}, {972, 971}, {1920, 1080}, Filtering::Nearest},   // the same, vertically
      {{1024, 341}, {1024, 341}, {1280, 800}, Filtering::Nearest},  // 459 rows of margin
      {{800, 600}, {800, 600}, {800, 600}, Filtering::Nearest},     // the whole surface
      {{900, 600}, {900, 600}, {800, 600}, Filtering::Nearest},     // larger than the surface, cut
      {{1728, 972}, {972, 972}, {1920, 1080}, Filtering::Linear},   // a picture of another size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.picture.width << "x" << c.picture.height << " in " << c.drawn.width << "x"
                                      << c.drawn.height << " on " << c.surface.width << "x" << c.surface.height);
    EXPECT_EQ(background_filtering(c.picture, c.drawn), c.expected);
  }
}

// ---- Surface settings -----------------------------------------------------------

TEST(SurfaceSettings, PrefersTheFirstFormatThatIsNotSrgb) {
  struct Row {
    std::vector<WGPUTextureFormat> formats;
    WGPUTextureFormat chosen;
  };
  const Row rows[] = {
      {{WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA8UnormSrgb}, WGPUTextureFormat_RGBA8Unorm},
      {{WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm}, WGPUTextureFormat_BGRA8Unorm},
      {{WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_RGBA8UnormSrgb}, WGPUTextureFormat_BGRA8UnormSrgb},
  };
  const std::array<WGPUPresentMode, 2> modes{WGPUPresentMode_Fifo, WGPUPresentMode_Mailbox};
  const std::array<WGPUCompositeAlphaMode, 1> alpha{WGPUCompositeAlphaMode_Opaque};
  for (const Row& row : rows) {
    auto choice = choose_surface_settings(row.formats, modes, alpha);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->format, row.chosen);
    EXPECT_EQ(choice->present_mode, WGPUPresentMode_Fifo);
    EXPECT_EQ(choice->alpha_mode, WGPUCompositeAlphaMode_Opaque);
  }
}

TEST(SurfaceSettings, EmptyListsAreNoGpuErrors) {
  const std::array<WGPUTextureFormat, 1> formats{WGPUTextureFormat_RGBA8Unorm};
  const std::array<WGPUPresentMode, 1> modes{WGPUPresentMode_Fifo};
  const std::array<WGPUCompositeAlphaMode, 1> alpha{WGPUCompositeAlphaMode_Opaque};
  EXPECT_EQ(choose_surface_settings({}, modes, alpha).error(),
            view::ViewError::no_gpu("The window surface offers no texture format"));
  EXPECT_EQ(choose_surface_settings(formats, {}, alpha).error(),
            view::ViewError::no_gpu("The window surface offers no present mode"));
  EXPECT_EQ(choose_surface_settings(formats, modes, {}).error(),
            view::ViewError::no_gpu("The window surface offers no alpha mode"));
}

TEST(ClearColor, FromTheFaceBackgroundOrOpaqueBlack) {
  const ClearColor none = clear_color(std::nullopt);
  EXPECT_EQ(std::tie(none.r, none.g, none.b, none.a), std::make_tuple(0.0, 0.0, 0.0, 1.0));
  const ClearColor color = clear_color(settings::Rgb{32, 64, 96});
  EXPECT_EQ(std::tie(color.r, color.g, color.b, color.a), std::make_tuple(32 / 255.0, 64 / 255.0, 96 / 255.0, 1.0));
}

// ---- Numbers in SVG text ----------------------------------------------------------

TEST(FloatText, ShortestPlainDecimal) {
  const std::pair<float, std::string_view> rows[] = {
      {0.0f, "0"},        {-0.0f, "-0"},          {180.0f, "180"},  {34.56f, "34.56"},
      {616.032f, "616.032"}, {-12.5f, "-12.5"},   {1e20f, "100000000000000000000"},
      {0.1f, "0.1"},      {1.0e-5f, "0.00001"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(float_text(value), text) << value;
}

// ---- Embedded data -------------------------------------------------------------------

TEST(Embedded, ShadersAndArtworkArePresent) {
  EXPECT_NE(embedded::text(embedded::static_shader).find("fn fs_main"), std::string_view::npos);
  EXPECT_NE(embedded::text(embedded::dynamic_shader).find("var<uniform> transform"), std::string_view::npos);
  const std::string_view loader = embedded::text(embedded::loader_svg);
  EXPECT_EQ(loader.find("{MIDDLE}"), loader.rfind("{MIDDLE}"));
  EXPECT_NE(loader.find("{MIDDLE}"), std::string_view::npos);
  EXPECT_NE(loader.find("{OUTER}"), std::string_view::npos);
  EXPECT_NE(loader.find("viewBox=\"0 0 1300 1300\""), std::string_view::npos);
  const std::array<unsigned char, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GT(embedded::logo_png.size(), 8u);
  EXPECT_TRUE(std::equal(png_signature.begin(), png_signature.end(), embedded::logo_png.begin()));
  ASSERT_GT(embedded::badge_png.size(), 8u);
  EXPECT_TRUE(std::equal(png_signature.begin(), png_signature.end(), embedded::badge_png.begin()));
}

// ---- Drawing through the shared pipelines -------------------------------------------------

image::PixelBuffer filled(uint32_t w, uint32_t h, const std::function<Rgba(uint32_t, uint32_t)>& color) {
  auto buffer = image::PixelBuffer::create(w, h);
  EXPECT_TRUE(buffer);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) buffer->set_pixel(x, y, color(x, y));
  }
  return std::move(*buffer);
}

void bind_shared(const gpu::RenderPassEncoder& pass, const Pipelines& pipelines, uint8_t index) {
  wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, pipelines.vertex_buffer.get(), 0, WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetIndexBuffer(pass.get(), pipelines.index_buffer.get(), WGPUIndexFormat_Uint16, 0,
                                      WGPU_WHOLE_SIZE);
  wgpuRenderPassEncoderSetPipeline(pass.get(), pipelines.pipelines[index].get());
}

// The texture drawn through the Static Pipeline over a transparent target of its size.
image::PixelBuffer draw_whole(const Pipelines& pipelines, const TextureBindGroup& texture) {
  return testing::draw_offscreen(texture.width, texture.height, {0, 0, 0, 0}, [&](const auto& pass) {
    bind_shared(pass, pipelines, kStaticPipeline);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture.bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
  });
}

TEST(StaticShader, DrawsAnUploadedBufferUnchanged) {
  auto& gpu_state = offscreen();
  tickstone::log::Capture capture;
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  // A non-square picture, one texel per target pixel: every pixel comes back as it went up.
  const image::PixelBuffer picture = filled(16, 8, [](uint32_t x, uint32_t y) {
    return Rgba{uint8_t(x * 16), uint8_t(y * 32), uint8_t(255 - x * 8), 255};
  });
  const TextureBindGroup texture = create_texture_bind_group(gpu_state.device, gpu_state.queue, picture, "Picture");
  EXPECT_EQ(texture.width, 16u);
  EXPECT_EQ(texture.height, 8u);
  const image::PixelBuffer result = draw_whole(*pipelines, texture);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      EXPECT_TRUE(near(result.pixel(x, y), picture.pixel(x, y))) << x << "," << y;
    }
  }
  EXPECT_TRUE(capture.messages(kGpuTarget, tickstone::log::Level::Error).empty());
}

// A picture written a band of rows per step: each step writes whole rows
// while its allowance lasts (at least one), and the texture ends up holding
// the picture as one write would have; its pixels go once it is written.
TEST(TextureFill, WritesBandsOfRowsWithinEachAllowanceAndGivesThePictureWhole) {
  auto& gpu_state = offscreen();
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  auto picture = std::make_shared<const image::PixelBuffer>(filled(16, 8, [](uint32_t x, uint32_t y) {
    return Rgba{uint8_t(x * 16), uint8_t(y * 32), uint8_t(255 - x * 8), 255};
  }));
  const std::weak_ptr<const image::PixelBuffer> pixels = picture;
  TextureFill fill(picture, "Banded");
  picture.reset();
  const struct {
    UploadAllowance allowance;
    UploadAllowance left;  // 64 bytes a row
    bool done;
  } steps[] = {{200, 8, false}, {1, 0, false}, {64, 0, false}, {10'000, 10'000 - 3 * 64, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.allowance);
    UploadAllowance allowance = step.allowance;
    EXPECT_EQ(fill.write(gpu_state.device, gpu_state.queue, allowance), step.done);
    EXPECT_EQ(allowance, step.left);
    EXPECT_EQ(fill.done(), step.done);
  }
  EXPECT_TRUE(pixels.expired()) << "the pixels are let go once written";

  // A picture that a whole step holds waits for one rather than start in
  // what is left of another: it is then written in one copy.
  TextureFill whole(std::make_shared<const image::PixelBuffer>(filled(16, 8, [](uint32_t, uint32_t) {
                      return Rgba{1, 2, 3, 255};
                    })),
                    "Whole");
  UploadAllowance left = 100;
  EXPECT_FALSE(whole.write(gpu_state.device, gpu_state.queue, left, 1000));
  EXPECT_EQ(left, 100u) << "nothing written";
  left = 1000;
  EXPECT_TRUE(whole.write(gpu_state.device, gpu_state.queue, left, 1000));
  EXPECT_EQ(left, 1000u - 512);

  const TextureBindGroup texture = fill.finish(gpu_state.device);
  EXPECT_EQ(texture.width, 16u);
  EXPECT_EQ(texture.height, 8u);
  const image::PixelBuffer result = draw_whole(*pipelines, texture);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      EXPECT_TRUE(near(result.pixel(x, y), Rgba{uint8_t(x * 16), uint8_t(y * 32), uint8_t(255 - x * 8), 255}))
          << x << "," << y;
    }
  }
}

TEST(StaticShader, BlendsPremultipliedAlpha) {
  auto& gpu_state = offscreen();
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  // Half-transparent red (premultiplied) over opaque white, and a transparent texel that leaves white.
  const image::PixelBuffer picture = filled(2, 1, [](uint32_t x, uint32_t) {
    return x == 0 ? Rgba{128, 0, 0, 128} : Rgba{0, 0, 0, 0};
  });
  const TextureBindGroup texture = create_texture_bind_group(gpu_state.device, gpu_state.queue, picture, "Blend");
  const image::PixelBuffer result = testing::draw_offscreen(2, 1, {1, 1, 1, 1}, [&](const auto& pass) {
    bind_shared(pass, *pipelines, kStaticPipeline);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture.bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
  });
  // out = src + dst * (1 - src.a): 128 + 255 * 127 / 255 = 255 for red, 127 for green and blue.
  EXPECT_TRUE(near(result.pixel(0, 0), {255, 127, 127, 255})) << int(result.pixel(0, 0)[1]);
  EXPECT_TRUE(near(result.pixel(1, 0), {255, 255, 255, 255}));
}

TEST(StaticShader, WriteBackgroundQuadShrinksTheDrawing) {
  auto& gpu_state = offscreen();
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  const image::PixelBuffer picture = filled(4, 4, [](uint32_t, uint32_t) { return Rgba{0, 255, 0, 255}; });
  const TextureBindGroup texture = create_texture_bind_group(gpu_state.device, gpu_state.queue, picture, "Green");
  write_background_quad(gpu_state.queue, *pipelines, {16, 8}, {32, 16});
  const image::PixelBuffer result = testing::draw_offscreen(32, 16, {0, 0, 0, 1}, [&](const auto& pass) {
    bind_shared(pass, *pipelines, kStaticPipeline);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture.bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
  });
  // The drawing covers x 8..23 and y 4..11.
  EXPECT_EQ(result.pixel(8, 4), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(result.pixel(23, 11), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(result.pixel(7, 4), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(result.pixel(24, 11), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(result.pixel(8, 3), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(result.pixel(8, 12), (Rgba{0, 0, 0, 255}));
}

TEST(StaticShader, NearestAndLinearFilteringDrawTheSameAtOneTexelPerPixel) {
  auto& gpu_state = offscreen();
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  // Neighbours that differ everywhere, half-transparent in places: any
  // blending of neighbours would show.
  const image::PixelBuffer picture = filled(18, 10, [](uint32_t x, uint32_t y) {
    const uint8_t alpha = (x + y) % 3 == 0 ? 128 : 255;
    return Rgba{uint8_t((x * 53 + y * 17) % alpha), uint8_t((x * 29 + y * 71) % alpha), uint8_t((x * y * 13) % alpha),
                alpha};
  });
  const window::PixelSize drawn{18, 10};
  const window::PixelSize surface{40, 24};
  ASSERT_EQ(background_filtering({18, 10}, drawn), Filtering::Nearest);
  write_background_quad(gpu_state.queue, *pipelines, drawn, surface);
  const auto draw = [&](Filtering filtering) {
    const TextureBindGroup texture =
        create_texture_bind_group(gpu_state.device, gpu_state.queue, picture, "Background", filtering);
    return testing::draw_offscreen(surface.width, surface.height, {0.2, 0.4, 0.6, 1}, [&](const auto& pass) {
      bind_shared(pass, *pipelines, kStaticPipeline);
      wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture.bind_group.get(), 0, nullptr);
      wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
    });
  };
  const image::PixelBuffer linear = draw(Filtering::Linear);
  const image::PixelBuffer nearest = draw(Filtering::Nearest);
  // The picture's corner lands on a whole pixel: (0, 0, 0, 128) over the clear colour.
  EXPECT_EQ(nearest.pixel(11, 7), (Rgba{25, 51, 76, 255}));
  EXPECT_EQ(nearest.pixel(10, 7), (Rgba{51, 102, 153, 255}));
  for (uint32_t y = 0; y < surface.height; ++y) {
    for (uint32_t x = 0; x < surface.width; ++x) EXPECT_EQ(nearest.pixel(x, y), linear.pixel(x, y)) << x << "," << y;
  }
}

// Odd margins on both sides: the picture still meets the pixels texel for
// texel, so even linear filtering reads each texel alone and the picture
// comes out exactly, not softened by its neighbours (as it was when the
// clock was centred on half pixels).
TEST(StaticShader, APictureOfTheDrawnSizeIsDrawnExactlyWithOddMargins) {
  auto& gpu_state = offscreen();
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  // Columns and rows of strongly differing opaque colours.
  const image::PixelBuffer picture = filled(17, 9, [](uint32_t x, uint32_t y) {
    return Rgba{uint8_t(x % 2 == 0 ? 250 : 10), uint8_t(y % 2 == 0 ? 240 : 20), uint8_t((x * 37 + y * 91) % 256), 255};
  });
  const window::PixelSize drawn{17, 9};
  const window::PixelSize surface{40, 24};  // margins of 23 and 15 pixels
  write_background_quad(gpu_state.queue, *pipelines, drawn, surface);
  const TextureBindGroup texture =
      create_texture_bind_group(gpu_state.device, gpu_state.queue, picture, "Background", Filtering::Linear);
  const image::PixelBuffer result = testing::draw_offscreen(surface.width, surface.height, {0, 0, 0, 1}, [&](const auto& pass) {
    bind_shared(pass, *pipelines, kStaticPipeline);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture.bind_group.get(), 0, nullptr);
    wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
  });
  testing::save_png(result, "static_odd_margins");
  // 11 pixels to the left and 7 above, 12 to the right and 8 below.
  for (uint32_t y = 0; y < drawn.height; ++y) {
    for (uint32_t x = 0; x < drawn.width; ++x) {
      EXPECT_EQ(result.pixel(11 + x, 7 + y), picture.pixel(x, y)) << x << "," << y;
    }
  }
  for (const auto& [x, y] : {std::pair{10u, 7u}, {28u, 7u}, {11u, 6u}, {11u, 16u}}) {
    EXPECT_EQ(result.pixel(x, y), (Rgba{0, 0, 0, 255})) << x << "," << y;
  }
}

// The Dynamic Shader's uniform: a column-major 4x4 matrix and the pivot
// vector (x, y in texture coordinates, z = width / height), then the box of
// the canvas the texture holds (here all of it).
std::array<float, 24> transform_uniform(float degrees, float pivot_x, float pivot_y, float aspect) {
  const float radians = degrees * 3.14159265358979f / 180.0f;
  const float c = std::cos(radians);
  const float s = std::sin(radians);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, pivot_x, pivot_y, aspect, 0, 0, 0, 1, 1};
}

TEST(DynamicShader, QuarterTurnAboutThePivotOfANonSquareTexture) {
  auto& gpu_state = offscreen();
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_RGBA8Unorm);
  // 16 by 8: left half red, right half blue.
  const image::PixelBuffer picture = filled(16, 8, [](uint32_t x, uint32_t) {
    return x < 8 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
  });
  const TextureBindGroup texture = create_texture_bind_group(gpu_state.device, gpu_state.queue, picture, "Hand");
  const auto uniform = transform_uniform(90.0f, 0.5f, 0.5f, 2.0f);
  const gpu::Buffer buffer = gpu::create_buffer_with_data(gpu_state.device, "Hand Transform", WGPUBufferUsage_Uniform,
                                                          std::as_bytes(std::span(uniform)));
  const std::array<WGPUBindGroupEntry, 1> entries{gpu::buffer_group_entry(0, buffer, 0, kTransformUniformSize)};
  const gpu::BindGroup transform =
      gpu::create_bind_group(gpu_state.device, "Hand Transform", pipelines->transform_layout, entries);
  write_background_quad(gpu_state.queue, *pipelines, {16, 8}, {16, 8});
  const image::PixelBuffer result = testing::draw_offscreen(16, 8, {0, 0, 0, 0}, [&](const auto& pass) {
    bind_shared(pass, *pipelines, kDynamicPipeline);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, texture.bind_group.get(), 0, nullptr);
    const uint32_t offset = 0;
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 1, transform.get(), 1, &offset);
    wgpuRenderPassEncoderDrawIndexed(pass.get(), 6, 1, 0, 0, 0);
  });
  testing::save_png(result, "dynamic_quarter_turn");
  // In square units the texture spans x -1..1 and y -0.5..0.5 about the pivot;
  // turned a quarter, only its middle half stays inside [0, 1]: the outer
  // columns come out transparent (never the clamped edge colours), and the
  // middle columns show red above blue.
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x : {0u, 1u, 2u, 13u, 14u, 15u}) {
      EXPECT_EQ(result.pixel(x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
    }
  }
  for (uint32_t x : {5u, 8u, 10u}) {
    EXPECT_EQ(result.pixel(x, 1), (Rgba{255, 0, 0, 255})) << x;
    EXPECT_EQ(result.pixel(x, 6), (Rgba{0, 0, 255, 255})) << x;
  }
}

TEST(Pipelines, RecordHoldsEverySharedObject) {
  auto& gpu_state = offscreen();
  tickstone::log::Capture capture;
  const auto pipelines = create_pipelines(gpu_state.device, WGPUTextureFormat_BGRA8Unorm);
  EXPECT_TRUE(pipelines->pipelines[kStaticPipeline]);
  EXPECT_TRUE(pipelines->pipelines[kDynamicPipeline]);
  EXPECT_TRUE(pipelines->vertex_buffer);
  EXPECT_TRUE(pipelines->index_buffer);
  EXPECT_TRUE(pipelines->transform_layout);
  EXPECT_FALSE(pipelines->fade.has_value());
  EXPECT_EQ(pipelines->format, WGPUTextureFormat_BGRA8Unorm);
  EXPECT_TRUE(capture.messages(kGpuTarget, tickstone::log::Level::Error).empty());
}

}  // namespace
}  // namespace tickstone::renderer
