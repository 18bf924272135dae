// Reads arbitrary bytes as a face and evaluates its look at two times.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tickstone/log/log.h"
#include "tickstone/metadata/parser.h"
#include "tickstone/metadata/style.h"

namespace {

// The settings are constant, so a run depends on the input bytes alone and a failing input can be
// replayed.
const tickstone::settings::OptionMap kSettings{{"backgroundcolor", tickstone::settings::Rgb{0, 0, 0}},
                                               {"color", tickstone::settings::Rgb{204, 153, 51}},
                                               {"format", tickstone::settings::TimeFormat::Hours12},
                                               {"seconds", true},
                                               {"size", 90}};

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Warnings are expected by the thousand; only errors would be worth seeing.
  tickstone::log::set_filter("error");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view svg(reinterpret_cast<const char*>(data), size);
  auto metadata = tickstone::metadata::parse_metadata(svg, kSettings);
  // Input refused by the parser is an ordinary outcome, not a finding.
  if (!metadata) return 0;
  // The state gets its own copy of the text, because svg only views the fuzzer's bytes.
  tickstone::metadata::StyleState state{std::string(svg), std::move(*metadata)};
  // Both times share one state: the first refresh has no earlier values and gives a look without
  // comparing, the second is compared with the first.
  for (const tickstone::formula::ClockTime time : {tickstone::formula::ClockTime{13, 59, 59, 999},
                                                   tickstone::formula::ClockTime{0, 0, 30, 0}}) {
    const auto outcome = tickstone::metadata::refresh_style(state, time);
    if (const auto* request = std::get_if<tickstone::metadata::LookRequest>(&outcome)) {
      (void)tickstone::metadata::make_look(*request);
    }
  }
  return 0;
}
