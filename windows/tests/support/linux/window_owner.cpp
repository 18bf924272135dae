#include "window_owner.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "linux/proc_text.h"

namespace tickstone::windows::testing {
namespace {

std::optional<pid_t> client_pid(Display* display, Window window) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::optional<pid_t> pid;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
          Success &&
      type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr) {
    // Xlib hands 32-bit items as longs.
    pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
  }
  if (data != nullptr) XFree(data);
  return pid;
}

// The parent of a running process, from /proc/<pid>/stat, or none.
std::optional<pid_t> parent_of(pid_t pid) {
  const std::string stat = platform::testing::read_proc_text("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // The name in brackets may hold blanks; the state and the parent follow it.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  char state = 0;
  pid_t parent = 0;
  if (!(fields >> state >> parent)) return std::nullopt;
  return parent;
}

}  // namespace

bool window_made_by(void* display, std::uint64_t window, pid_t process) {
  const auto client = client_pid(static_cast<Display*>(display), static_cast<Window>(window));
  return client && (*client == process || parent_of(*client) == process);
}

}  // namespace tickstone::windows::testing
