/*
 * Moves the channel to the parent from standard input and output onto descriptors of its own, then
 * passes blocks of bytes over it. take() repoints both standard streams; read and write block
 * until the whole span is through, or return false.
 */
#include "tickstone/platform/child_mode.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tickstone::platform {

std::expected<ParentChannel, std::string> ParentChannel::take() {
  // Numbers from 3 up keep the copies clear of descriptors 0 and 1, which are replaced below.
  const int input = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  const int output = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  // Standard output now leads to standard error, so stray prints cannot mix into the channel's
  // bytes.
  if (input < 0 || output < 0 || ::dup2(2, 1) < 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    if (input >= 0) ::close(input);
    if (output >= 0) ::close(output);
    return std::unexpected(std::string(std::strerror(error)));
  }
  // Standard input goes too: nothing else may read the channel.
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, 0);
    ::close(null);
  }
  return ParentChannel(input, output);
}

void ParentChannel::close() noexcept {
  if (input_ >= 0) ::close(static_cast<int>(input_));
  if (output_ >= 0) ::close(static_cast<int>(output_));
  input_ = output_ = -1;
}

bool ParentChannel::read(std::span<std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::read(static_cast<int>(input_), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    // Zero is the end of input; bytes already read stay in the caller's buffer.
    if (count <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return true;
}

bool ParentChannel::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(static_cast<int>(output_), bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return true;
}

}  // namespace tickstone::platform
