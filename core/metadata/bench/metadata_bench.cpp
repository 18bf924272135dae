#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "tickstone/metadata/parser.h"
#include "tickstone/metadata/style.h"

namespace tickstone::metadata {
namespace {

std::string three_hands() {
  std::ifstream in(TICKSTONE_SOURCE_DIR "/core/metadata/tests/faces/three_hands.svg", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const settings::OptionMap kSettings{
    {"backgroundcolor", settings::Rgb{0, 0, 0}}, {"color", settings::Rgb{51, 102, 153}}, {"seconds", true}, {"size", 90}};

void BM_ParseMetadata(benchmark::State& state) {
  const std::string svg = three_hands();
  for (auto _ : state) {
    auto metadata = parse_metadata(svg, kSettings);
    if (!metadata) state.SkipWithError(metadata.error().c_str());
    benchmark::DoNotOptimize(metadata);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * svg.size()));
}
BENCHMARK(BM_ParseMetadata);

StyleState prepared_state() {
  const std::string svg = three_hands();
  return StyleState(svg, *parse_metadata(svg, kSettings));
}

// The built-in kind of face: no action reads the time, so every refresh after
// the first is answered by the quick test.
void BM_RefreshStyleQuickTest(benchmark::State& state) {
  StyleState style = prepared_state();
  (void)refresh_style(style, {10, 9, 30, 0});
  std::uint32_t second = 0;
  for (auto _ : state) {
    auto outcome = refresh_style(style, {10, 9, second++ % 60, 0});
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_RefreshStyleQuickTest);

// A new look each time: three tints recolour the drawing, then the
// background is cut (the part a job thread does).
void BM_FullRestyle(benchmark::State& state) {
  StyleState style = prepared_state();
  for (auto _ : state) {
    style.last_values.reset();
    auto outcome = refresh_style(style, {10, 9, 30, 0});
    const auto* request = std::get_if<LookRequest>(&outcome);
    if (request == nullptr) {
      state.SkipWithError("no new look");
      break;
    }
    benchmark::DoNotOptimize(make_look(*request));
  }
}
BENCHMARK(BM_FullRestyle);

}  // namespace
}  // namespace tickstone::metadata
