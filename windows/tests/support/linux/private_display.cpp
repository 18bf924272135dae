#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "private_display.h"

namespace tickstone::windows::testing {
namespace {

// An Xvfb server started here; it prints its display number on a pipe
// (-displayfd), so no number is guessed and no lock files are raced for.
class XvfbDisplay : public PrivateDisplay {
public:
  explicit XvfbDisplay(pid_t pid) : pid_(pid) {}
  ~XvfbDisplay() override {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

private:
  pid_t pid_;
};

}  // namespace

std::unique_ptr<PrivateDisplay> PrivateDisplay::start(unsigned width, unsigned height) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  if (pid == 0) {
    ::fcntl(fds[1], F_SETFD, 0);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    const std::string fd = std::to_string(fds[1]);
    // -noreset: a server that resets when its last client leaves drops the
    // clients that connect meanwhile.
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  if (number.empty()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    return nullptr;
  }
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
  // The server takes local clients without a cookie; an outer xvfb-run's
  // cookie file knows nothing of it.
  ::unsetenv("XAUTHORITY");
  return std::make_unique<XvfbDisplay>(pid);
}

}  // namespace tickstone::windows::testing
