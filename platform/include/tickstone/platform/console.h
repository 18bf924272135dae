#pragma once

namespace tickstone::platform {

// Lets a program built without a console of its own write to the console of
// the process that started it (AttachConsole with ATTACH_PARENT_PROCESS), so
// that standard error reaches it. Failure is ignored: there may be no such
// console. Other systems keep their standard streams and need nothing.
void attach_parent_console();

}  // namespace tickstone::platform
