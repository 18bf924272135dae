/*
 * Asks the platform for the locale's clock hours and writes the answer over each Auto in an option
 * map.
 */
#include "tickstone/settings/system.h"

#include "tickstone/log/log.h"
#include "tickstone/platform/locale.h"

namespace tickstone::settings {
namespace {

const tickstone::log::Target kLog("tickstone_core::settings::system");

}  // namespace

TimeFormat system_time_format() {
  const auto hours = platform::locale_clock_hours();
  // Any answer but Twelve counts as 24 hours.
  const bool twelve = hours == platform::ClockHours::Twelve;
  kLog.info("System time format: {} hours", twelve ? "12" : "24");
  return twelve ? TimeFormat::Hours12 : TimeFormat::Hours24;
}

OptionMap resolve_auto_time_formats(OptionMap map) {
  for (auto& [name, value] : map) {
    // get_if gives null for other kinds, which stay unchanged. Only values are assigned, so the
    // iteration stays valid.
    if (const auto* format = std::get_if<TimeFormat>(&value); format && *format == TimeFormat::Auto)
      value = system_time_format();
  }
  return map;
}

}  // namespace tickstone::settings
