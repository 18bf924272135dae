// Saving and loading the built-in face's options in the Linux registry file
// when it holds other faces too: a typical store (100 faces, about 20 KB)
// and one near the file's size limit (4000 faces, about 800 KB). A save's
// time is mostly the file's rewrites and flushes, so it shows how many there are.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "builtin_face.h"
#include "face_store.h"
#include "test_registry.h"

namespace tickstone::windows {
namespace {

const settings::OptionMap kAllOptions = {{"backgroundcolor", settings::Rgb{1, 2, 3}},
                                         {"seconds", false},
                                         {"color", settings::Rgb{4, 5, 6}},
                                         {"size", 70}};

// A registry file holding `faces` other faces with every option stored.
void fill(const platform::testing::TestRegistry& registry, int faces) {
  std::string text = "Windows Registry Editor Version 5.00\n";
  for (int i = 0; i < faces; ++i) {
    text += "\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Face " + std::to_string(i) +
            "]\n\"backgroundcolor\"=\"#010203\"\n\"seconds\"=dword:00000000\n\"color\"=\"#040506\"\n"
            "\"size\"=dword:00000046\n";
  }
  std::filesystem::create_directories(registry.folder() / "tickstone");
  std::ofstream(registry.folder() / "tickstone" / "registry.reg", std::ios::binary) << text;
}

void save(benchmark::State& state) {
  const platform::testing::TestRegistry registry;
  fill(registry, static_cast<int>(state.range(0)));
  bool seconds = false;
  for (auto _ : state) {
    settings::OptionMap values = kAllOptions;
    values.insert_or_assign("seconds", seconds = !seconds);
    if (!save_face_settings("Orl", BUILTIN_FACE_OPTIONS, values)) state.SkipWithError("save failed");
  }
}
BENCHMARK(save)->Arg(100)->Arg(4000)->Unit(benchmark::kMillisecond);

void load(benchmark::State& state) {
  const platform::testing::TestRegistry registry;
  fill(registry, static_cast<int>(state.range(0)));
  if (!save_face_settings("Orl", BUILTIN_FACE_OPTIONS, kAllOptions)) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(load_face_settings("Orl", BUILTIN_FACE_OPTIONS));
}
BENCHMARK(load)->Arg(100)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tickstone::windows
