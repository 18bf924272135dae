// Runs the screen saver's launch for its own command line, as the screen
// saver does (a program without a console of its own on Windows), and
// writes what it chose to standard output: the mode, the arguments, and for
// a preview the host it found. Exits with the launch's code when the run
// ends there.

#include <cstdio>
#include <string>

#include "launch.h"
#include "tickstone/platform/arguments.h"

namespace {

const char* mode_name(tickstone::windows::RunMode mode) {
  using tickstone::windows::RunMode;
  switch (mode) {
    case RunMode::BuiltinFullScreen: return "BuiltinFullScreen";
    case RunMode::Settings: return "Settings";
    case RunMode::Preview: return "Preview";
    case RunMode::FaceFile: return "FaceFile";
  }
  return "?";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = tickstone::platform::command_line_arguments(argc, argv);
  const auto launched = tickstone::windows::launch(arguments);
  if (!launched) return launched.error();
  std::string line = mode_name(launched->mode);
  for (const std::string& arg : launched->args) line += "|" + arg;
  if (launched->mode == tickstone::windows::RunMode::Preview) {
    if (const auto host = tickstone::windows::find_preview_host(launched->args[1])) {
      line += " host " + std::to_string(host->handle) + " " + std::to_string(host->rect.right) + "x" +
              std::to_string(host->rect.bottom);
    } else {
      line += " no host";
    }
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return 0;
}
