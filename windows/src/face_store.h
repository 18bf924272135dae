#pragma once

// Each face's option values, kept in the current user's registry between
// runs: HKEY_CURRENT_USER\Software\Tickstone\<face name>, one value per
// option named as the option. Booleans and numbers are REG_DWORDs, colours
// and time formats REG_SZ strings ("#rrggbb", "auto", "12", "24"). A value
// that is missing, or stored with the wrong type, size or text, means the
// option's default. A store that cannot be read at all is logged as a
// warning when loading; callers log the save error.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tickstone/platform/registry.h"
#include "tickstone/settings/option_value.h"

namespace tickstone::windows {

inline constexpr std::string_view SETTINGS_KEY = "Software\\Tickstone";

// The face's key below HKEY_CURRENT_USER: "Software\Tickstone\{face}".
[[nodiscard]] std::string face_settings_key(std::string_view face_name);

// One entry for each option of the table whose stored value could be read;
// an empty map when the face has no key (a first run, silently) or the
// store cannot be read (with a warning that says why). Never fails.
[[nodiscard]] settings::OptionMap load_face_settings(std::string_view face_name,
                                                     std::span<const settings::OptionSpec> options);

// The option's name with its stored value, or nothing when the value is
// missing or cannot be read as the option's kind.
[[nodiscard]] std::optional<std::pair<std::string, settings::OptionValue>> read_option_value(
    const platform::RegistryKey& key, const settings::OptionSpec& option);

// Writes each option of the table that the map holds (the registry type
// follows the value in the map) and deletes the stored value of each one it
// lacks, so its default applies again. The changes go to the registry as one
// batch with the face's key: the Linux file is rewritten once per save,
// whatever the number of options, the first save of a face included. In the
// Windows registry the first call that fails ends the save with its error
// and the values written before it stay written; the file takes all of them
// or none.
[[nodiscard]] std::expected<void, platform::SystemError> save_face_settings(
    std::string_view face_name, std::span<const settings::OptionSpec> options, const settings::OptionMap& values);

}  // namespace tickstone::windows
