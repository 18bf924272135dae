// The SVG clock at 1920 x 1080 on an offscreen target: start-up to the first
// picture and to the full-size background, the cost of a frame at the 1 Hz
// tick, with changing digits and while a sweeping hand animates, and the cost
// of a restyle.
//
// "thread_cpu_ms" is the CPU time of the event-loop thread (the benchmark's
// own thread) per iteration; "process_cpu_ms" that of the whole process,
// which includes the software rasteriser's threads on machines without a
// GPU, and the worker threads.

#include <time.h>

#include <chrono>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <spdlog/fmt/fmt.h>

#include "tickstone/clock/hand.h"
#include "tickstone/clock/preparation.h"
#include "tickstone/clock/target.h"

namespace tickstone::clock {
namespace {

constexpr PixelSize kScreen{1920, 1080};

double cpu_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Gpu : gpu::HeadlessGpu {
  gpu::Texture probe;
};

Gpu& bench_gpu() {
  static Gpu state = [] {
    auto made = gpu::create_headless_gpu();
    if (!made) std::abort();
    Gpu s{std::move(*made), {}};
    s.probe = gpu::create_texture(s.device, gpu::texture_descriptor("Probe", 1, 1, WGPUTextureUsage_CopySrc));
    return s;
  }();
  return state;
}

// Waits until the GPU has done everything submitted so far.
void finish_gpu() {
  Gpu& gpu = bench_gpu();
  benchmark::DoNotOptimize(gpu::read_texture_rgba(gpu.instance, gpu.device, gpu.probe));
}

// A dial with 60 tick marks, 12 numerals' worth of circles and three hands.
std::string dial(std::string_view second_angle, std::string_view extra_metadata = "") {
  std::string ticks;
  for (int i = 0; i < 60; ++i) {
    const int length = i % 5 == 0 ? 14 : 6;
    ticks += fmt::format(R"svg(<rect x="498" y="40" width="{}" height="{}" fill="#d0d0d0" transform="rotate({} 500 500)"/>)svg",
                         i % 5 == 0 ? 6 : 3, length, i * 6);
  }
  std::string dots;
  for (int i = 0; i < 12; ++i) {
    dots += fmt::format(R"svg(<circle cx="500" cy="110" r="9" fill="#8ab4f8" transform="rotate({} 500 500)"/>)svg", i * 30);
  }
  return fmt::format(
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000" viewBox="0 0 1000 1000">)svg"
      R"svg(<metadata><tickstone>)svg"
      R"svg(<rotate id="hour" value="$hour * 30 + $minute * 0.5" center-x="500" center-y="500"/>)svg"
      R"svg(<rotate id="minute" value="$minute * 6 + $second * 0.1" center-x="500" center-y="500"/>)svg"
      R"svg(<rotate id="second" value="{}" center-x="500" center-y="500"/>{})svg"
      R"svg(</tickstone></metadata>)svg"
      R"svg(<defs><radialGradient id="face"><stop offset="0" stop-color="#303848"/><stop offset="1" stop-color="#101418"/></radialGradient></defs>)svg"
      R"svg(<circle cx="500" cy="500" r="480" fill="url(#face)" stroke="#808890" stroke-width="8"/>{}{})svg"
      R"svg(<g id="dot"><circle cx="500" cy="700" r="30" fill="#ff8040"/></g>)svg"
      R"svg(<g id="hour"><path d="M490 520 L495 250 L505 250 L510 520 Z" fill="#f0f0f0"/></g>)svg"
      R"svg(<g id="minute"><path d="M493 530 L497 130 L503 130 L507 530 Z" fill="#f0f0f0"/></g>)svg"
      R"svg(<g id="second"><rect x="498" y="90" width="4" height="470" fill="#ff4040"/><circle cx="500" cy="500" r="12" fill="#ff4040"/></g>)svg"
      R"svg(</svg>)svg",
      second_angle, extra_metadata, ticks, dots);
}

struct Started {
  std::shared_ptr<OffscreenTarget> target;
  SvgClockPreparation preparation;
};

Started start(const std::string& svg) {
  Gpu& gpu = bench_gpu();
  auto target = std::make_shared<OffscreenTarget>(gpu.device, kScreen);
  auto preparation = create_svg_clock_with(svg, {}, [&]() -> std::expected<ClockGpuSetup, view::ViewError> {
    renderer::SurfaceConfiguration configuration;
    configuration.format = WGPUTextureFormat_RGBA8Unorm;
    configuration.width = kScreen.width;
    configuration.height = kScreen.height;
    return ClockGpuSetup{gpu.device, gpu.queue, target, configuration};
  }, system_now(), ClockTime{10, 8, 10, 0});
  if (!preparation) throw std::runtime_error(preparation.error().message);
  return {target, std::move(*preparation)};
}

std::unique_ptr<SvgClockRenderer> wait_ready(SvgClockPreparation& preparation) {
  for (;;) {
    PreparationPoll polled = poll_preparation(preparation);
    if (auto* ready = std::get_if<std::unique_ptr<SvgClockRenderer>>(&polled)) return std::move(*ready);
    if (auto* failed = std::get_if<PreparationFailed>(&polled)) throw std::runtime_error(failed->message);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void settle_full_size(SvgClockRenderer& renderer, const ClockTime& time) {
  while (renderer.needs_full_size() || renderer.full_size_pending()) {
    renderer.render(time);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void BM_StartupToFirstPicture(benchmark::State& state) {
  const std::string svg = dial("$second * 6");
  double to_full_size = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    Started started = start(svg);
    auto renderer = wait_ready(started.preparation);
    renderer->render(ClockTime{10, 8, 10, 0});
    finish_gpu();
    const auto first = std::chrono::steady_clock::now();
    settle_full_size(*renderer, ClockTime{10, 8, 10, 0});
    finish_gpu();
    const auto full = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(first - begin).count());
    to_full_size += std::chrono::duration<double, std::milli>(full - begin).count();
  }
  state.counters["to_full_size_ms"] = to_full_size / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartupToFirstPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Frames of a clock whose renderer is ready and whose full-size background is in.
void frames(benchmark::State& state, const std::string& svg, std::chrono::milliseconds step) {
  Started started = start(svg);
  auto renderer = wait_ready(started.preparation);
  settle_full_size(*renderer, ClockTime{10, 8, 10, 0});
  finish_gpu();
  uint64_t ms = (10 * 3600 + 8 * 60 + 10) * 1000ull;
  const double thread_start = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
  const double process_start = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
  for (auto _ : state) {
    ms += static_cast<uint64_t>(step.count());
    const ClockTime time{static_cast<uint32_t>(ms / 3600000 % 24), static_cast<uint32_t>(ms / 60000 % 60),
                         static_cast<uint32_t>(ms / 1000 % 60), static_cast<uint32_t>(ms % 1000)};
    renderer->render(time);
  }
  const double thread_cpu = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - thread_start;
  finish_gpu();
  const double process_cpu = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - process_start;
  const auto n = static_cast<double>(state.iterations());
  state.counters["thread_cpu_ms"] = thread_cpu / n;
  state.counters["process_cpu_ms"] = process_cpu / n;
}

void BM_TickFrame(benchmark::State& state) { frames(state, dial("$second * 6"), std::chrono::milliseconds(1000)); }
BENCHMARK(BM_TickFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SweepFrame(benchmark::State& state) {
  frames(state, dial("($second + $millisecond / 1000) * 6"), std::chrono::milliseconds(16));
}
BENCHMARK(BM_SweepFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame at the 1 Hz tick of a face that also shows the seconds as digits
// (a text element named by its own id): the part is drawn again every frame.
void BM_DigitFrame(benchmark::State& state) {
  std::string svg = dial("$second * 6", R"(<text id="secs" value="$second"/>)");
  svg.insert(svg.rfind("</svg>"),
             R"svg(<text id="secs" x="440" y="820" font-family="sans-serif" font-size="80" fill="#fff">00</text>)svg");
  frames(state, svg, std::chrono::milliseconds(1000));
}
BENCHMARK(BM_DigitFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of a face whose show action is evaluated every frame (no change).
void BM_TickFrameWithAction(benchmark::State& state) {
  frames(state, dial("$second * 6", R"(<show id="dot" value="$hour lt 30"/>)"), std::chrono::milliseconds(1000));
}
BENCHMARK(BM_TickFrameWithAction)->Unit(benchmark::kMillisecond)->UseRealTime();

// The clock's own work in a tick, without the GPU layer: the style's quick
// test and the three hands' formulas.
void BM_FrameLogic(benchmark::State& state) {
  Started started = start(dial("$second * 6"));
  auto renderer = wait_ready(started.preparation);
  metadata::StyleState& style = renderer->style();
  std::vector<formula::ValueExpression> angles;
  for (const auto& element : style.metadata().elements) {
    angles.push_back(std::get<metadata::Rotate>(element.transform).angle_expr);
  }
  uint32_t second = 0;
  for (auto _ : state) {
    second = (second + 1) % 60;
    const ClockTime time{10, 8, second, 0};
    benchmark::DoNotOptimize(metadata::refresh_style(style, time));
    for (const auto& angle : angles) benchmark::DoNotOptimize(transform_uniform(angle.evaluate_number(time), 0.5f, 0.5f, 1));
  }
  state.counters["hands"] = static_cast<double>(angles.size());
}
BENCHMARK(BM_FrameLogic)->Unit(benchmark::kMicrosecond);

// One change of look: the style check, the worker's full-size background and
// element renderers, and taking the result in.
void BM_Restyle(benchmark::State& state) {
  Started started = start(dial("$second * 6", R"(<show id="dot" value="$second lt 30"/>)"));
  auto renderer = wait_ready(started.preparation);
  settle_full_size(*renderer, ClockTime{10, 8, 10, 0});
  finish_gpu();
  bool late = false;
  double thread_cpu = 0;
  for (auto _ : state) {
    late = !late;
    const ClockTime time{10, 8, late ? 40u : 10u, 0};
    const double begin = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    renderer->render(time);
    while (renderer->restyle_pending()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      renderer->render(time);
    }
    thread_cpu += cpu_ms(CLOCK_THREAD_CPUTIME_ID) - begin;
  }
  finish_gpu();
  state.counters["thread_cpu_ms"] = thread_cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Restyle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
}  // namespace tickstone::clock
