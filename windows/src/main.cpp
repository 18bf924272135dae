// The screen saver's process entry.

#include "entry.h"
#include "tickstone/platform/arguments.h"
#include "tickstone/platform/child_mode.h"

int main(int argc, char** argv) {
  // The program is also its own rasteriser for faces, in a child process;
  // that mode comes before logging or anything else.
  if (const auto code = tickstone::platform::run_child_mode(argc, argv)) return *code;
  return tickstone::windows::run_program(tickstone::platform::command_line_arguments(argc, argv));
}
