/*
 * Builds the option map in three steps meant to run in order: read overrides from the arguments,
 * put them over the stored values, then fill the gaps with defaults. A rejected argument never
 * enters the override map, so the stored value or the default shows through.
 */
#include "tickstone/settings/chain.h"

#include <algorithm>

#include "tickstone/log/log.h"

namespace tickstone::settings {
namespace {

const tickstone::log::Target kLog("tickstone_core::settings");

// The name must match exactly, including case. The result points into the caller's table.
const OptionSpec* find_option(std::span<const OptionSpec> table, std::string_view argument) {
  if (!argument.starts_with("--")) return nullptr;
  const std::string_view name = argument.substr(2);
  const auto found = std::ranges::find_if(table, [&](const OptionSpec& spec) { return spec.name == name; });
  return found == table.end() ? nullptr : &*found;
}

}  // namespace

OptionMap overrides_from_args(std::span<const std::string> args, std::span<const OptionSpec> table) {
  OptionMap overrides;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    const OptionSpec* spec = find_option(table, option);
    if (spec == nullptr) continue;
    std::optional<OptionValue> value;
    // The value argument is consumed whatever it holds, even "--other".
    if (i + 1 < args.size()) value = parse_option_value(spec->kind, args[++i]);
    if (value) {
      // The last good value wins, and a bad one leaves it alone: "--size 60 --size 101" keeps 60
      // in a range of 50 to 100.
      overrides.insert_or_assign(std::string(spec->name), *value);
    } else {
      kLog.warn("{} needs {}", option, expected_text(spec->kind));
    }
  }
  return overrides;
}

OptionMap apply_overrides(OptionMap stored, const OptionMap& overrides) {
  for (const auto& [name, value] : overrides) stored.insert_or_assign(name, value);
  return stored;
}

OptionMap fill_defaults(OptionMap map, std::span<const OptionSpec> table) {
  // try_emplace leaves an existing entry untouched, even one whose kind differs from the table's.
  for (const OptionSpec& spec : table) map.try_emplace(std::string(spec.name), default_value(spec.kind));
  return map;
}

}  // namespace tickstone::settings
