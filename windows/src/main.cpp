// The screen saver's process entry.

#include "entry.h"
#include "tickstone/platform/arguments.h"

int main(int argc, char** argv) {
  return tickstone::windows::run_program(tickstone::platform::command_line_arguments(argc, argv));
}
