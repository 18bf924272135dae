#pragma once

// The process's command line as UTF-8 texts, the program's own name first.

#include <string>
#include <vector>

namespace tickstone::platform {

// Windows reads the wide command line (the narrow one loses characters
// outside the code page); other systems take argv as it is.
[[nodiscard]] std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace tickstone::platform
