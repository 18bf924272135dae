// How long a face at the input limits holds up the event-loop thread: reading
// the file, then everything the clock's start does there before the GPU
// (metadata with its formulas and the marker pass through librsvg, the first
// look), and a restyle, which recolours and cuts the drawing again whenever
// the face's look changes. Each face is as large as the limits let a face of
// its kind be; "built-in" is the built-in face for comparison (its look does
// not change with the time, so its restyle is only the test for a change).
//
// The limits: kMaxFaceFileBytes (core/view), xml::kMaxNodes and
// xml::kMaxAttributes (core/xml), formula::kMaxFormulaBytes and
// metadata::kMaxFaceFormulaBytes.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/fmt/fmt.h>

#include "tickstone/clock/preparation.h"
#include "tickstone/metadata/parser.h"
#include "tickstone/metadata/style.h"
#include "tickstone/view/face_file.h"
#include "tickstone/xml/document.h"

namespace tickstone::clock {
namespace {

// What the frame of the face leaves of the file's limit.
constexpr std::size_t kFileBytes = view::kMaxFaceFileBytes - 4096;

// A hand turned about a pivot marker (the marker pass parses the whole
// drawing with librsvg on the event-loop thread) and a part shown every other
// second (each second a new look).
std::string face(std::string_view drawing, std::string_view more_metadata = "") {
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)"
      R"(<metadata><tickstone><rotate id="hand" pivot="pivot" value="$second * 6"/>)"
      R"(<show id="blink" value="$second % 2 == 0"/>{}</tickstone></metadata>)"
      R"(<g id="hand"><rect x="49" y="10" width="2" height="40"/></g><g id="pivot"><circle cx="50" cy="50" r="1"/></g>)"
      R"(<g id="blink"><circle cx="50" cy="80" r="3"/></g>{}</svg>)",
      more_metadata, drawing);
}

// `count` copies of `unit`.
std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// A path element of at most `bytes` bytes, nearly all coordinates: the
// costliest bytes for librsvg.
std::string path(std::size_t bytes) {
  const std::string_view open = R"(<path fill="none" stroke="#fff" stroke-width=".1" d="M0 0)";
  std::string element(open);
  for (int i = 0; element.size() + 11 < bytes; ++i) element += fmt::format(" L{} {}", (i * 37) % 100, (i * 61) % 100);
  return element + R"("/>)";
}

std::string builtin_face() {
  std::ifstream in(std::filesystem::path(TICKSTONE_SOURCE_DIR) / "windows/face/orl.svg", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The faces, each just inside the limits. Elements leave room for the few
// nodes of the frame around them.
std::string limit_face(int kind) {
  const std::size_t elements = xml::kMaxNodes - 40;
  switch (kind) {
    case 0: return builtin_face();
    case 1: return face(repeat(path(kFileBytes / 1000), 1000));  // bytes at the limit, in paths
    case 2: return face(repeat(path(kFileBytes / elements - 2), elements));  // nodes and bytes at the limit
    case 3: return face(repeat(R"(<rect x="1" y="2" width="3" height="4" fill="#123"/>)", elements));  // nodes
    case 4: {  // attributes, 20 to an element
      std::string rect = "<rect";
      for (std::size_t i = 0; i < xml::kMaxAttributes / (xml::kMaxNodes / 4) - 1; ++i) rect += fmt::format(" a{}='1'", i);
      return face(repeat(rect + "/>", xml::kMaxNodes / 4));
    }
    case 5: {  // a picture as a data: URL of the whole size
      const std::string data(kFileBytes - 2000, 'A');
      return face(R"(<image width="10" height="10" href="data:image/png;base64,)" + data + R"("/>)");
    }
    default: {  // the formula budget in formulas at their own limit, a token every two bytes
      std::string formula = "max(0";
      while (formula.size() + 30 < formula::kMaxFormulaBytes) formula += ",0";
      formula += ") == 0 and $second % 2 == 0";
      std::string shows;
      for (std::size_t used = 0; used + formula.size() <= metadata::kMaxFaceFormulaBytes; used += formula.size())
        shows += "<show id='blink' value='" + formula + "'/>";
      return face("", shows);
    }
  }
}

const char* const kNames[] = {"built-in", "bytes in paths", "nodes and bytes", "nodes", "attributes", "data URL",
                              "formulas"};

std::filesystem::path write_face(const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() / ("tickstone-limits-" + std::to_string(::getpid()) + ".svg");
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Read and start up to the GPU set-up, which ends the start here.
void BM_StartOnTheEventLoop(benchmark::State& state) {
  const std::string text = limit_face(static_cast<int>(state.range(0)));
  const auto path = write_face(text);
  state.SetLabel(fmt::format("{}, {} bytes", kNames[state.range(0)], text.size()));
  double read_ms = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    auto read = view::read_face_file(path.string());
    if (!read) throw std::runtime_error(read.error());
    const auto after_read = std::chrono::steady_clock::now();
    auto started = create_svg_clock_with(*read, {}, []() -> std::expected<ClockGpuSetup, view::ViewError> {
      return std::unexpected(view::ViewError::failed("no GPU in this benchmark"));
    });
    if (started || started.error().message != "no GPU in this benchmark") throw std::runtime_error("face refused");
    read_ms += std::chrono::duration<double, std::milli>(after_read - begin).count();
  }
  std::filesystem::remove(path);
  state.counters["read_ms"] = read_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartOnTheEventLoop)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(3);

// The style check of every frame: all the event-loop thread does for a new look.
void BM_StyleCheckOnTheEventLoop(benchmark::State& state) {
  const std::string text = limit_face(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  auto metadata = metadata::parse_metadata(text, {});
  if (!metadata) throw std::runtime_error(metadata.error());
  metadata::StyleState style(text, std::move(*metadata));
  std::uint32_t second = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(metadata::refresh_style(style, formula::ClockTime{10, 8, ++second, 0}));
  }
}
BENCHMARK(BM_StyleCheckOnTheEventLoop)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(3);

// A new look, made on a job thread: the drawing recoloured and cut into its background.
void BM_MakeLookOnAJobThread(benchmark::State& state) {
  const std::string text = limit_face(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  auto metadata = metadata::parse_metadata(text, {});
  if (!metadata) throw std::runtime_error(metadata.error());
  metadata::StyleState style(text, std::move(*metadata));
  for (auto _ : state) {
    style.last_values.reset();
    const auto outcome = metadata::refresh_style(style, formula::ClockTime{10, 8, 30, 0});
    benchmark::DoNotOptimize(metadata::make_look(std::get<metadata::LookRequest>(outcome)));
  }
}
BENCHMARK(BM_MakeLookOnAJobThread)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tickstone::clock
