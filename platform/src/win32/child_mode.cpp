/*
 * The child's side of the pipes to its parent. Taking the channel copies the standard handles
 * first and then points standard input and output elsewhere, so a stray print cannot mix with the
 * channel's bytes. Reads and writes block until the whole span is done or the pipe fails.
 */
#include "tickstone/platform/child_mode.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <utility>

#include "win32/child_error.h"
#include "win32/windows_api.h"

namespace tickstone::platform {
namespace {

HANDLE own_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  // The copy is not inheritable, so a process started from here does not hold the channel open.
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

HANDLE as_handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

std::expected<ParentChannel, std::string> ParentChannel::take() {
  HANDLE input = own_copy(GetStdHandle(STD_INPUT_HANDLE));
  HANDLE output = own_copy(GetStdHandle(STD_OUTPUT_HANDLE));
  if (input == nullptr || output == nullptr) {
    // The error text is fetched before CloseHandle can change the last error.
    const std::string error = last_error_text();
    if (input != nullptr) CloseHandle(input);
    if (output != nullptr) CloseHandle(output);
    return std::unexpected(error);
  }
  // Standard output now goes to standard error, for the system and for the C
  // runtime (whose descriptor 1 still holds the channel's first handle).
  std::fflush(stdout);
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  // _dup2 returns 0 on success and closes the old descriptor 1; the channel lives on in the copy
  // made above. Without a usable stderr, output goes to NUL.
  if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
    (void)std::freopen("NUL", "w", stdout);
  }
  // C code that reads stdin now meets the end of the file at once instead of taking channel bytes.
  if (const int null = _open("NUL", _O_RDONLY); null >= 0) {
    _dup2(null, _fileno(stdin));
    _close(null);
  }
  return ParentChannel(reinterpret_cast<std::intptr_t>(input), reinterpret_cast<std::intptr_t>(output));
}

void ParentChannel::close() noexcept {
  if (input_ != -1) CloseHandle(as_handle(input_));
  if (output_ != -1) CloseHandle(as_handle(output_));
  // The value -1 marks a closed channel, so a second call does nothing.
  input_ = output_ = -1;
}

bool ParentChannel::read(std::span<std::byte> bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    // ReadFile counts in 32 bits, so a larger span goes in rounds of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    // False can come after part of the span was filled; the bytes are usable only when the result
    // is true.
    if (!ReadFile(as_handle(input_), bytes.data(), chunk, &done, nullptr) || done == 0) return false;
    bytes = bytes.subspan(done);
  }
  return true;
}

bool ParentChannel::write(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(as_handle(output_), bytes.data(), chunk, &done, nullptr) || done == 0) return false;
    bytes = bytes.subspan(done);
  }
  return true;
}

}  // namespace tickstone::platform
