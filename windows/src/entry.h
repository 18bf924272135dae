#pragma once

// The screen saver's entry: logging set-up, the mode chosen from the command
// line, and the run of that mode. Its records use the target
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

#include "tickstone/app/app.h"
#include "tickstone/platform/client_rect.h"
#include "tickstone/settings/option_value.h"
#include "tickstone/window/event_loop.h"

namespace tickstone::windows {

enum class RunMode {
  BuiltinFullScreen,  // no argument, /s, -s, /S, /s:123, and anything not recognised
  Settings,           // /c, -c, /c:1234
  Preview,            // /p <handle>
  FaceFile,           // a path ending in .svg or .swf, or one that exists
};

// The mode for the arguments after the program's own name. `path_exists`
// says whether a path names an existing file or directory.
[[nodiscard]] RunMode choose_mode(std::span<const std::string> args,
                                  const std::function<bool(const std::string&)>& path_exists);

// A preview window handle: white space trimmed, an optional "+", then one or
// more decimal digits that fit an unsigned pointer-sized number.
[[nodiscard]] std::optional<std::uintptr_t> parse_preview_handle(std::string_view text);

// Where the preview runs: the host's client area, each side at least 1.
[[nodiscard]] app::PreviewTarget preview_target(std::uintptr_t handle, const platform::ClientRect& rect);

// An error that reaches the entry: a message, or the event loop's error.
using EntryError = std::variant<std::string, window::EventLoopError>;

// The message in double quotes with its escapes, or the loop error's kind
// and details.
[[nodiscard]] std::string debug_form(const EntryError& error);

// Logger from the environment: the filter and colour variables, and
// TICKSTONE_LOG_FILE, which gets every record when it can be opened. When it
// cannot, "Cannot open log file {}: {}" goes to standard error.
void set_up_logging();

// Stored values, the command line's overrides on top, every missing option's
// default, and the system's own 12/24-hour format for "auto".
[[nodiscard]] settings::OptionMap settings_chain(std::span<const std::string> args);

// The whole program for its command line (the program's own name first);
// gives the exit code.
[[nodiscard]] int run_program(const std::vector<std::string>& arguments);

// The settings dialog mode: never fails.
void run_settings_mode();

}  // namespace tickstone::windows
