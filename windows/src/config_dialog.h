#pragma once

// The settings dialog: one row per option of a face's table (a check box, a
// colour box with a colour chooser, a 12/24-hour list, a whole-number box),
// filled with the stored values or the defaults. It runs modally and returns
// when it ends; it writes no log records.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tickstone/settings/option_value.h"

namespace tickstone::windows {

// The values to store after OK (options left out get their defaults again),
// nothing after Cancel, Esc or closing the window, or the toolkit's error
// when the dialog cannot be shown.
[[nodiscard]] std::expected<std::optional<settings::OptionMap>, std::string> show_config_dialog(
    std::string_view face_name, std::string_view version, std::string_view notice,
    std::span<const settings::OptionSpec> options, const settings::OptionMap& stored);

}  // namespace tickstone::windows
