#pragma once

// The system's own 12/24-hour choice, asked of the user's locale.

#include "tickstone/settings/option_value.h"

namespace tickstone::settings {

// Hours12 or Hours24 as the user's locale writes times; Hours24 when the
// locale cannot be asked. Logs "System time format: 12 hours" (or 24) at Info.
[[nodiscard]] TimeFormat system_time_format();

// The map with every TimeFormat Auto replaced by system_time_format(), which
// is asked once for each such value.
[[nodiscard]] OptionMap resolve_auto_time_formats(OptionMap map);

}  // namespace tickstone::settings
