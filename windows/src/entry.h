#pragma once

// The screen saver's entry: the launch (launch.h), then the run of the
// chosen mode. Its records use the target
// "tickstone_windows".

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "launch.h"
#include "tickstone/app/app.h"
#include "tickstone/platform/client_rect.h"
#include "tickstone/settings/option_value.h"
#include "tickstone/window/event_loop.h"

namespace tickstone::windows {

// Where the preview runs: the host's client area, each side at least 1.
[[nodiscard]] app::PreviewTarget preview_target(std::uintptr_t handle, const platform::ClientRect& rect);

// An error that reaches the entry: a message, or the event loop's error.
using EntryError = std::variant<std::string, window::EventLoopError>;

// The message in double quotes with its escapes, or the loop error's kind
// and details.
[[nodiscard]] std::string debug_form(const EntryError& error);

// Stored values, the command line's overrides on top, every missing option's
// default, and the system's own 12/24-hour format for "auto".
[[nodiscard]] settings::OptionMap settings_chain(std::span<const std::string> args);

// The whole program for its command line (the program's own name first);
// gives the exit code.
[[nodiscard]] int run_program(const std::vector<std::string>& arguments);

// The settings dialog mode: never fails.
void run_settings_mode();

}  // namespace tickstone::windows
