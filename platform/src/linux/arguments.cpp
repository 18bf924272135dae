/*
 * Copies argv into owned strings; a null entry becomes an empty one.
 */
#include "tickstone/platform/arguments.h"

namespace tickstone::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  // Cast to size_t, a negative argc would make reserve throw.
  arguments.reserve(static_cast<size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return arguments;
}

}  // namespace tickstone::platform
