#pragma once

// The hidden modes in which this program runs as a child of itself (see
// child_process.h): the parent starts its own executable with one switch,
// `--tickstone-child=NAME`, and the child serves it over what were its
// standard input and output.
//
// A module that starts children registers the mode with a namespace-scope
// ChildModeRegistration next to the code that starts them, so every program
// that can start such a child can also be one. main(), and the shared main of
// the test and benchmark programs, call run_child_mode before anything else.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tickstone::platform {

inline constexpr std::string_view kChildModeSwitch = "--tickstone-child=";

// The child's end of its channel to the parent. Single owner, move-only.
class ParentChannel {
public:
  // Takes standard input and output over for the channel and points standard
  // output at standard error, so that nothing else the process prints can
  // land in the channel. Once per process.
  [[nodiscard]] static std::expected<ParentChannel, std::string> take();

  ParentChannel(ParentChannel&& other) noexcept;
  ParentChannel& operator=(ParentChannel&& other) noexcept;
  ParentChannel(const ParentChannel&) = delete;
  ParentChannel& operator=(const ParentChannel&) = delete;
  ~ParentChannel();

  // Reads exactly bytes.size() bytes, blocking. False at the end of the
  // input (the parent closed its end or ended) or on an error.
  [[nodiscard]] bool read(std::span<std::byte> bytes);
  // Writes all of the bytes, blocking. False when the parent is gone.
  [[nodiscard]] bool write(std::span<const std::byte> bytes);

private:
  ParentChannel(std::intptr_t input, std::intptr_t output) : input_(input), output_(output) {}
  void close() noexcept;

  // File descriptors on Linux, HANDLEs on Windows; -1 when closed.
  std::intptr_t input_ = -1;
  std::intptr_t output_ = -1;
};

// A child mode's body; its return value is the process's exit code.
using ChildMain = int (*)(ParentChannel& parent);

// Makes a child mode known to run_child_mode.
class ChildModeRegistration {
public:
  ChildModeRegistration(std::string_view name, ChildMain main);
};

// When the first argument is the child-mode switch: runs that mode and gives
// its exit code (2, with a line on standard error, for a mode this program
// does not have). Otherwise nothing, and the program goes on as itself.
[[nodiscard]] std::optional<int> run_child_mode(int argc, char** argv);

}  // namespace tickstone::platform
