/*
 * Runs one of the program's registered child modes in place of its normal work. Each registration
 * adds a name and a main function to one shared table, and run_child_mode looks up the name given
 * in the first argument, so registrations must come before that call. An empty result tells the
 * caller that no child mode was asked for. On a match, the channel to the parent is taken first
 * and then lent to the mode's main function, whose result is handed back.
 */
#include "tickstone/platform/child_mode.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "child_crash.h"
#include "tickstone/platform/child_process.h"

namespace tickstone::platform {
namespace {

struct ChildMode {
  std::string name;
  ChildMain main;
};

// Filled by registrations during static initialisation, read-only after.
std::vector<ChildMode>& child_modes() {
  // Built on the first call, so a registration during static initialisation finds a live table
  // whichever source file is initialised first.
  static std::vector<ChildMode> modes;
  return modes;
}

}  // namespace

// The source is left with -1 in both members, so two objects never hold the same ends.
ParentChannel::ParentChannel(ParentChannel&& other) noexcept
    : input_(std::exchange(other.input_, -1)), output_(std::exchange(other.output_, -1)) {}

ParentChannel& ParentChannel::operator=(ParentChannel&& other) noexcept {
  if (this != &other) {
    close();
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
  }
  return *this;
}

ParentChannel::~ParentChannel() { close(); }

ChildModeRegistration::ChildModeRegistration(std::string_view name, ChildMain main) {
  child_modes().push_back(ChildMode{std::string(name), main});
}

std::optional<int> run_child_mode(int argc, char** argv) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view argument = argv[1];
  if (!argument.starts_with(kChildModeSwitch)) return std::nullopt;
  const std::string_view name = argument.substr(kChildModeSwitch.size());
  for (const ChildMode& mode : child_modes()) {
    // The whole rest of the argument must match; of two modes with one name, the one registered
    // first runs.
    if (mode.name != name) continue;
    auto channel = ParentChannel::take();
    if (!channel) {
      std::fprintf(stderr, "Child mode %s: %s\n", mode.name.c_str(), channel.error().c_str());
      return 2;
    }
    return mode.main(*channel);
  }
  // An unknown name gives 2, not an empty result, so the caller can tell it from a normal start.
  std::fprintf(stderr, "This program has no child mode '%.*s'\n", static_cast<int>(name.size()), name.data());
  return 2;
}

std::string describe(const ChildEnd& end) {
  switch (end.reason) {
    case ChildEndReason::Exited: return "exited with code " + std::to_string(end.code);
    case ChildEndReason::Crashed: return "crashed (" + crash_name(end.code) + ")";
    case ChildEndReason::Killed: return "was killed";
    case ChildEndReason::KilledFromOutside: return "was killed from outside (" + crash_name(end.code) + ")";
    case ChildEndReason::OverMemoryLimit: return "went over its memory limit";
    case ChildEndReason::OverCpuLimit: return "went over its processor time limit";
  }
  // Reached when the reason holds a value that no case above names.
  return "ended";
}

}  // namespace tickstone::platform
