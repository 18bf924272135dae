#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tickstone/svg/processor.h"
#include "tickstone/svg/raster.h"
#include "tickstone/svg/recolor.h"
#include "tickstone/xml/document.h"

namespace tickstone::svg {
namespace {

const std::string& face() {
  static const std::string text = [] {
    std::ifstream in(std::filesystem::path(TICKSTONE_SOURCE_DIR) / "core/svg/tests/fixtures/face.svg");
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }();
  return text;
}

void BM_ParseDocument(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(xml::Document::parse(face()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * face().size()));
}
BENCHMARK(BM_ParseDocument);

void BM_RemoveElements(benchmark::State& state) {
  const std::vector<std::string> ids = {"hour-hand", "minute-hand", "second-hand", "pivot", "glyphs"};
  for (auto _ : state) benchmark::DoNotOptimize(remove_elements(face(), ids));
}
BENCHMARK(BM_RemoveElements);

void BM_SetElementText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(set_element_text(face(), "brand", "12"));
}
BENCHMARK(BM_SetElementText);

void BM_RecolorSvg(benchmark::State& state) {
  const std::vector<RecolorEntry> entries = {
      {{"second-hand"}, Tint{{0xc8, 0x10, 0x2e}, {0x1e, 0x60, 0xc8}}},
      {{"hour-hand", "minute-hand"}, Tint{{0x8a, 0x90, 0x96}, {0x80, 0x60, 0x30}}},
      {{"ticks", "numerals"}, Fill{{0x20, 0x20, 0x40}}},
  };
  for (auto _ : state) benchmark::DoNotOptimize(recolor_svg(face(), entries));
}
BENCHMARK(BM_RecolorSvg);

void BM_ParseSvg(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_svg(face()));
}
BENCHMARK(BM_ParseSvg)->Unit(benchmark::kMillisecond);

// The background as the clock draws it: the face without its moving parts.
void BM_RenderBackground1080(benchmark::State& state) {
  const std::string background =
      remove_elements(face(), std::vector<std::string>{"hour-hand", "minute-hand", "second-hand", "glyphs"}).value();
  (void)load_system_fonts_once();
  for (auto _ : state) benchmark::DoNotOptimize(render_svg(background, 1080, 1080));
}
BENCHMARK(BM_RenderBackground1080)->Unit(benchmark::kMillisecond);

void BM_RenderSvg1080(benchmark::State& state) {
  (void)load_system_fonts_once();
  for (auto _ : state) benchmark::DoNotOptimize(render_svg(face(), 1080, 1080));
}
BENCHMARK(BM_RenderSvg1080)->Unit(benchmark::kMillisecond);

// The cost of the seam: the same drawing in this process (the path of the
// program's own art) and through the rasteriser's child, at the sizes of a
// full-size background.
void BM_RenderSvgInProcess(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  (void)render_own_svg(face(), 16, 16);
  for (auto _ : state) benchmark::DoNotOptimize(render_own_svg(face(), side, side));
}
BENCHMARK(BM_RenderSvgInProcess)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

void BM_RenderSvgInChild(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  (void)render_svg(face(), 16, 16);
  for (auto _ : state) benchmark::DoNotOptimize(render_svg(face(), side, side));
}
BENCHMARK(BM_RenderSvgInChild)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

// One round trip to the child with next to no work: a box of a parsed drawing.
void BM_RequestOverhead(benchmark::State& state) {
  const RenderTree tree = parse_svg(face()).value();
  for (auto _ : state) benchmark::DoNotOptimize(tree.bounding_box("pivot"));
}
BENCHMARK(BM_RequestOverhead)->Unit(benchmark::kMicrosecond);

void BM_RenderElementHand(benchmark::State& state) {
  const RenderTree tree = parse_svg(face()).value();
  for (auto _ : state) benchmark::DoNotOptimize(render_element(tree, "minute-hand", 1080, 1080));
}
BENCHMARK(BM_RenderElementHand)->Unit(benchmark::kMillisecond);

// librsvg 2.54 runs each filter primitive over the whole canvas, so the
// shadow filter of the fixture's hands dominates; this is the same hand
// without it.
void BM_RenderElementHandWithoutFilter(benchmark::State& state) {
  std::string text = face();
  const std::string filter = " filter=\"url(#hand-shadow)\"";
  for (std::size_t at = text.find(filter); at != std::string::npos; at = text.find(filter)) text.erase(at, filter.size());
  const RenderTree tree = parse_svg(text).value();
  for (auto _ : state) benchmark::DoNotOptimize(render_element(tree, "minute-hand", 1080, 1080));
}
BENCHMARK(BM_RenderElementHandWithoutFilter)->Unit(benchmark::kMillisecond);

void BM_RenderGlyphDigit(benchmark::State& state) {
  const RenderTree tree = parse_svg(face()).value();
  const float scale = 1080.0f / tree.width();
  for (auto _ : state) benchmark::DoNotOptimize(render_glyph(tree, "digit_8", scale));
}
BENCHMARK(BM_RenderGlyphDigit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tickstone::svg
