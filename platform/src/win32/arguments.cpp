/*
 * Builds the argument list from the system's UTF-16 command line, converted to UTF-8, and falls
 * back to argv only when splitting that line fails.
 */
#include "tickstone/platform/arguments.h"

#include "win32/windows_api.h"
#include <shellapi.h>

#include "tickstone/platform/utf16.h"

namespace tickstone::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    std::vector<std::string> arguments;
    // A null entry becomes an empty string, so later arguments keep their positions.
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::u16string_view units(reinterpret_cast<const char16_t*>(wide[i]));
    arguments.push_back(utf16_to_utf8_lossy(units));
  }
  // The pointer array and its strings are one block, freed once.
  LocalFree(wide);
  return arguments;
}

}  // namespace tickstone::platform
