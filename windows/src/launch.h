#pragma once

// The screen saver's first steps, which need nothing of the window layer: the
// parent's console, logging, the mode chosen from the command line, the
// preview host's window, and the runs that end before any window opens. Its
// records use the target "tickstone_windows".

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/platform/client_rect.h"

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

// Whether a path names an existing file or directory on disk.
[[nodiscard]] bool exists_on_disk(const std::string& path);

// A preview window handle: white space trimmed, an optional "+", then one or
// more decimal digits that fit an unsigned pointer-sized number.
[[nodiscard]] std::optional<std::uintptr_t> parse_preview_handle(std::string_view text);

// The preview host's window as the command line names it.
struct PreviewHost {
  std::uintptr_t handle = 0;
  platform::ClientRect rect;
};

// The host for the handle as typed, or nothing after the Error record
// "Invalid preview window handle: {}" (the text as typed) when the text is
// no handle or names no window.
[[nodiscard]] std::optional<PreviewHost> find_preview_host(const std::string& handle_text);

// Logger from the environment: the filter and colour variables, and
// TICKSTONE_LOG_FILE (a path: on Linux its bytes, UTF-8 or not), which gets
// every record when it can be opened. When it cannot, "Cannot open log file {}: {}" goes to standard
// error. A pipe whose reader has gone no longer ends the process.
void set_up_logging();

// What the command line asks for. `args` are the arguments after the
// program's own name (a view into the launch's arguments).
struct Launch {
  RunMode mode = RunMode::BuiltinFullScreen;
  std::span<const std::string> args;
};

// The steps every run takes first: attach to the parent's console, set up
// logging, choose the mode, and for the modes that run the clock make the
// process per-monitor DPI-aware. Gives the exit code instead when the run
// ends here: "/p" without a handle (the Error record "Preview mode requires
// window handle", exit code 1).
[[nodiscard]] std::expected<Launch, int> launch(const std::vector<std::string>& arguments);

}  // namespace tickstone::windows
