#pragma once

// The settings chain that settles one option map before a clock runs:
// stored values, command-line overrides on top, defaults for what is still
// missing, then every "auto" time format replaced by the system's own
// (resolve_auto_time_formats in tickstone/settings/system.h).

#include <span>
#include <string>

#include "tickstone/settings/option_value.h"

namespace tickstone::settings {

// The values given as "--name value" for options of the table, read from the
// arguments after the program's path. Logs "--size needs ..." for each bad
// or missing value and never fails.
[[nodiscard]] OptionMap overrides_from_args(std::span<const std::string> args, std::span<const OptionSpec> table);

// The stored map with every override put in.
[[nodiscard]] OptionMap apply_overrides(OptionMap stored, const OptionMap& overrides);

// The map with the default of every option of the table that has no value.
[[nodiscard]] OptionMap fill_defaults(OptionMap map, std::span<const OptionSpec> table);

}  // namespace tickstone::settings
