// Hostile input for the real executable: faces that crash, hang or flood the
// rasteriser, faces with very many moving parts, face files that are no
// files or far too large, broken environments and settings stores, endless
// fades and odd ids. Each case runs on a virtual display of the test's own,
// under a memory cap over the program and all its children and with a
// deadline, and checks how the run ends (by itself with its exit code, or by
// SIGTERM, a key or the settings dialog's OK while it runs), the messages it
// gives, and that no child of it is left behind. Big inputs are made here,
// in the case's own folder.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "linux/proc_text.h"
#include "linux/rename_watch.h"
#include "private_display.h"
#include "program_run.h"
#include "window_owner.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tickstone::windows {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using testing::kPromptEnd;
using testing::ProgramRun;
using testing::read_text;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// AddressSanitizer's shadow memory and quarantine take about twice the
// program's own; its code runs several times slower.
constexpr std::uint64_t kMemoryFactor = kSanitized ? 3 : 1;
constexpr int kTimeFactor = kSanitized ? 3 : 1;

// Memory caps over the program and its children, for a build without
// sanitizers. A face drawn at the test display's size peaks at about 250
// MiB (the program 210, its rasterisers the rest).
constexpr std::uint64_t kFaceMiB = 512;
// A rasteriser may grow to its own limit (2 GiB) before it is stopped.
constexpr std::uint64_t kRasteriserMiB = 2560;
// Faces with hundreds of moving parts: what the memory budget is to hold them to.
constexpr std::uint64_t kManyPartsMiB = 1024;
// A look of a 3840 x 2160 screen with ten pictures as large as the clock:
// about 180 MiB of pictures, 460 to 500 MiB for the program at its peak.
constexpr std::uint64_t kFourKMiB = 1536;
constexpr std::uint64_t kFourKProgramMiB = 768;
// Why the cases under an address-space limit leave the sanitizer build out.
constexpr std::string_view kNoLimitForTheSanitizer =
    "AddressSanitizer reserves terabytes of address space and does not start under a limit";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// ---- The program's process tree, read from /proc.

// A process, told apart from a later one with the same pid by its start time.
struct Member {
  pid_t pid;
  std::uint64_t start;
};

// The start time (clock ticks after boot) and state of a process, or none
// when it has gone.
std::optional<std::pair<std::uint64_t, char>> start_and_state(pid_t pid) {
  const auto stat = platform::testing::read_proc_text("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // The name in brackets may hold blanks; the fields after it do not.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  char state = 0;
  fields >> state;
  std::string skipped;
  for (int field = 4; field < 22; ++field) fields >> skipped;
  std::uint64_t start = 0;
  if (!(fields >> start)) return std::nullopt;
  return std::pair{start, state};
}

std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code error;
  // Incremented with the error code: the folder goes with its process.
  for (fs::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error);
       !error && task != fs::directory_iterator(); task.increment(error)) {
    std::istringstream list(platform::testing::read_proc_text(task->path() / "children").value_or(""));
    for (pid_t child = 0; list >> child;) found.push_back(child);
  }
  return found;
}

// A "Vm...:  1234 kB" line of /proc/<pid>/status, in KiB.
std::uint64_t status_kib(pid_t pid, std::string_view key) {
  std::istringstream lines(platform::testing::read_proc_text("/proc/" + std::to_string(pid) + "/status").value_or(""));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(key)) return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return 0;
}

// The resident memory of a program and all its children (the rasterisers),
// sampled as it runs: the program's peak so far and its children's present
// use. Shared pages count once per process, so the sum is on the high side.
class TreeWatch {
public:
  explicit TreeWatch(pid_t root) : root_(root) {}

  // The tree's resident memory, in KiB.
  std::uint64_t sample() {
    std::uint64_t total = 0;
    std::vector<pid_t> todo{root_};
    while (!todo.empty()) {
      const pid_t pid = todo.back();
      todo.pop_back();
      const auto identity = start_and_state(pid);
      if (!identity) continue;
      if (pid != root_ && std::ranges::none_of(seen_, [&](const Member& m) { return m.pid == pid; })) {
        seen_.push_back({pid, identity->first});
      }
      if (pid == root_) {
        // The program's own peak, so that no spike between samples is missed.
        main_peak_ = std::max(main_peak_, status_kib(pid, "VmHWM:"));
        total += main_peak_;
      } else {
        total += status_kib(pid, "VmRSS:");
      }
      for (pid_t child : children_of(pid)) todo.push_back(child);
    }
    peak_ = std::max(peak_, total);
    return total;
  }

  [[nodiscard]] std::uint64_t peak_kib() const { return peak_; }
  [[nodiscard]] std::uint64_t main_peak_kib() const { return main_peak_; }

  // The children seen that still run (a zombie has ended).
  [[nodiscard]] std::vector<pid_t> left_behind() const {
    std::vector<pid_t> alive;
    for (const Member& member : seen_) {
      const auto identity = start_and_state(member.pid);
      if (identity && identity->first == member.start && identity->second != 'Z') alive.push_back(member.pid);
    }
    return alive;
  }

private:
  pid_t root_;
  std::vector<Member> seen_;
  std::uint64_t peak_ = 0;
  std::uint64_t main_peak_ = 0;
};

// When the first log line holding `part` was written, or none.
std::optional<std::chrono::system_clock::time_point> logged_at(const std::string& log, std::string_view part) {
  const std::size_t found = log.find(part);
  if (found == std::string::npos) return std::nullopt;
  const std::size_t start = log.rfind('\n', found);
  return testing::logged_time(std::string_view(log).substr(start == std::string::npos ? 0 : start + 1));
}

// ---- The cases.

enum class End {
  ByItself,    // the program ends on its own, with the case's exit code
  Sigterm,     // it runs on once the lines are logged, and SIGTERM ends it
  Key,         // a key ends it as soon as its window shows and the lines are logged
  SettingsOk,  // its settings dialog shows, and Return (OK) ends it
  EitherWay,   // it may end by itself (exit code 0) or run on; then SIGTERM ends it
};

// What one run of a case is given and what it must say.
struct RunPlan {
  std::vector<std::string> args;
  std::vector<std::string> env;
  // Parts of the log (or of standard error, where the log goes when its file
  // cannot be written), all there before the run is ended.
  std::vector<std::string> lines;
  // Parts there once the run has ended.
  std::vector<std::string> end_lines;
  // All of standard error, or how it starts.
  std::optional<std::string> standard_error;
  std::string standard_error_start;
  // How many frames a second it may draw while it runs on (SIGTERM cases).
  std::optional<int> frames_per_second_at_most;
  // How long it runs on once the lines are logged, at the least (SIGTERM cases).
  std::chrono::seconds runs_on{};
  // A line not yet logged when the run is asked to end: the end comes in
  // the middle of that work.
  std::string not_yet;
  // What the case does to the running program from outside once `lines` are
  // there (stopping or killing its children, lowering its limits), given the
  // size of the log when it began; then `later_lines` must appear in the log
  // written after that, in their order. A line logged before the action
  // would not tell what the action brought: the start of a run on a busy
  // machine may log what the case then provokes (a number part that found
  // every child busy), and the log counts a record said again instead of
  // writing it.
  std::function<void(testing::ProgramRun& run, std::size_t mark)> meanwhile;
  std::vector<std::string> later_lines;
  // The most the program itself may hold at its peak, its children apart.
  std::optional<std::uint64_t> program_peak_mib;
  // Before the end is asked for (End::Key): the window is resized to this
  // width and height, and the program's log of the new size awaited.
  std::optional<std::pair<unsigned, unsigned>> resize_to;
  // The address-space limit the program starts under (`ulimit -v`), in MiB.
  std::optional<std::uint64_t> address_space_mib;
};

struct HostileCase {
  std::string name;
  End end;
  int exit_code;  // for End::ByItself
  std::uint64_t memory_mib;
  // For the lines (and the window) to appear, or for the end by itself.
  std::chrono::seconds deadline;
  std::function<RunPlan(const fs::path& dir, int run)> prepare;
  int runs = 1;
  std::function<void(const fs::path& dir)> check = nullptr;  // after the last run
  // What the case waits for: it stays disabled until that has landed.
  std::string_view waits_for = {};
  // Why the sanitizer build leaves the case out, if it does.
  std::string_view not_sanitized_because = {};
  // The virtual display's size, which a full-screen run takes.
  std::pair<unsigned, unsigned> screen = {1280, 1024};
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

fs::path write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string repeat(std::string_view piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// A 200 by 200 face with the given metadata and drawing.
std::string face(std::string_view metadata, std::string_view drawing, std::string_view tickstone_attributes = "") {
  return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><metadata><tickstone)") +
         std::string(tickstone_attributes) + ">" + std::string(metadata) + "</tickstone></metadata>" +
         std::string(drawing) + "</svg>";
}

constexpr std::string_view kRotateHand = R"(<rotate id="hand" value="$second * 6"/>)";
constexpr std::string_view kHand = R"(<g id="hand"><rect x="95" y="20" width="10" height="80"/></g>)";
constexpr std::string_view kHugeText = R"(<text x="100" y="100" font-size="1e9">8</text>)";

// Logged once the GPU is set up; the face's picture is being rasterised by then.
const std::string kGpuReady = "INFO tickstone_core::renderer::svg::renderer: GPU adapter: ";
const std::string kFirstFrame = "INFO tickstone_core::view: First frame rendered ";
const std::string kCreationFailed = "ERROR tickstone_core::app: Renderer creation failed: ";
const std::string kPreparationFailed = "ERROR tickstone_core::view: Renderer preparation failed: ";
const std::string kLoadFailed = kCreationFailed + "Failed to load SVG: ";
const std::string kCrashed = "The rasteriser crashed (signal 6, SIGABRT): ";
const std::string kTooLong = "Failed to render SVG: Rasterising took longer than 10 s and was stopped";
const std::string kStyleChanged =
    "INFO tickstone_core::renderer::svg::renderer: The style of the clock changed, drawing it again";
// The view's debug record of every frame it draws.
const std::string kFrameLine = "DEBUG tickstone_core::view: Time: ";
const std::string kNewStyleDrawn = "INFO tickstone_core::renderer::svg::renderer: New style drawn in ";
const std::string kFrameLogging = "TICKSTONE_LOG=info,tickstone_core::view=debug";
const std::string kNoDisplay = "Error: Os(\"x11 not available\")\n";

// A face file in the case's folder, run full screen.
RunPlan face_run(const fs::path& dir, std::string_view svg, std::vector<std::string> lines = {}) {
  return {.args = {write(dir / "face.svg", svg).string()}, .lines = std::move(lines)};
}

// A face whose moving parts are `count` copies of `part` (with {} for the
// index) drawn by `count` copies of `drawing`.
std::string many(std::string_view part, std::string_view drawing, int count) {
  std::string metadata;
  std::string body;
  const auto fill = [](std::string_view pattern, int i) {
    std::string text(pattern);
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, std::to_string(i));
    return text;
  };
  for (int i = 0; i < count; ++i) {
    metadata += fill(part, i);
    body += fill(drawing, i);
  }
  return face(metadata, body);
}

// A digital clock's seconds digit, drawn from ten glyphs that fade into
// each other over `fade` milliseconds.
// A hand whose tint changes every second and fades over `fade` ms.
std::string tint_fade_face(std::string_view fade) {
  return face(std::string(kRotateHand) + R"svg(<tint id="hand" from="#000000" fade=")svg" + std::string(fade) +
                  R"svg(" value="if($second % 2 == 0, #ff0000, #00ff00)"/>)svg",
              kHand);
}

// A run that logs its frames and may draw at most one a second (and one for
// each style change: three in all).
RunPlan at_the_tick_rate(RunPlan plan) {
  plan.env = {kFrameLogging};
  plan.frames_per_second_at_most = 3;
  return plan;
}

std::string glyph_fade_face(std::string_view fade) {
  std::string glyphs;
  for (int i = 0; i < 10; ++i) {
    glyphs += R"svg(<g id="digit_)svg" + std::to_string(i) + R"svg("><rect width=")svg" + std::to_string(i + 1) +
              R"svg(" height="6"/></g>)svg";
  }
  return face(R"svg(<digital-clock fade=")svg" + std::string(fade) +
                  R"svg("><second2 id="units" glyphs="digit" at="place"/></digital-clock>)svg",
              glyphs + R"svg(<rect id="place" x="90" y="90" width="20" height="20" fill="none"/>)svg");
}

// ---- The rasteriser's children, seen and handled from outside.

// The program's children (its rasterisers) in a given state ('R' running,
// 'S' asleep, 'T' stopped), or in any state but a zombie's for none.
std::vector<pid_t> rasterisers(pid_t program, std::optional<char> state = std::nullopt) {
  std::vector<pid_t> found;
  for (const pid_t child : children_of(program)) {
    const auto identity = start_and_state(child);
    if (identity && identity->second != 'Z' && (!state || identity->second == *state)) found.push_back(child);
  }
  return found;
}

void signal_all(const std::vector<pid_t>& children, int signal) {
  for (const pid_t child : children) ::kill(child, signal);
}

// Whether `text` holds each of `lines`, each after the one before.
bool holds_in_order(std::string_view text, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = text.find(line, at);
    if (found == std::string_view::npos) return false;
    at = found + line.size();
  }
  return true;
}

// Waits until the log written after `mark` holds `lines` in order, at most `limit`.
bool wait_for_lines(testing::ProgramRun& run, std::size_t mark, const std::vector<std::string>& lines,
                    Clock::duration limit) {
  for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
    if (holds_in_order(run.log_after(mark), lines)) return true;
  }
  return false;
}

// A face whose one moving part is a number, drawn anew every second.
std::string number_face() {
  return face(R"(<text id="t" value="$second"/>)", R"(<g id="t"><text x="20" y="40" font-size="20">00</text></g>)");
}

// How long NumberPartsOutliveRasterisersKilledAgainAndAgain kills children:
// 8 s in the suite; TICKSTONE_TEST_KILLING_SECONDS asks for longer runs by
// hand.
Clock::duration killing_time() {
  const char* asked = std::getenv("TICKSTONE_TEST_KILLING_SECONDS");
  const long seconds = asked != nullptr ? std::strtol(asked, nullptr, 10) : 0;
  return seconds > 0 ? Clock::duration(std::chrono::seconds(seconds)) : Clock::duration(8s);
}

// Kills the child that is drawing (running, and still running a moment
// later) once there is one, within `limit`; false when none was found.
bool kill_the_drawing_child(testing::ProgramRun& run, Clock::duration limit) {
  for (const auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(100ms)) {
    const std::vector<pid_t> busy = rasterisers(run.pid(), 'R');
    std::this_thread::sleep_for(100ms);
    if (!busy.empty() && busy == rasterisers(run.pid(), 'R')) {
      signal_all(busy, SIGKILL);
      return true;
    }
  }
  return false;
}

// A face with a hand over a background whose filter takes a second or two
// to draw at full size (a ninth of that at the preview's third).
std::string slow_background_face() {
  return face(std::string(kRotateHand),
              R"svg(<filter id="t"><feTurbulence baseFrequency="0.05" numOctaves="40"/></filter>)svg"
              R"svg(<rect width="200" height="200" filter="url(#t)"/>)svg" +
                  std::string(kHand));
}

// A number part's first failure in a run is a warning and its first recovery
// an information record; later ones are debug records, which the cases that
// stop or kill its rasterisers have the log write too.
const std::string kRendererDebug = "TICKSTONE_LOG=info,tickstone_core::renderer::svg::renderer=debug";
const std::string kNumberKept = "WARN tickstone_core::renderer::svg::renderer: The number part 't' keeps its picture "
                                "and tries again later: ";
const std::string kNumberFailedAgain =
    "DEBUG tickstone_core::renderer::svg::renderer: The number part 't' failed again, and waits ";
// At either level.
const std::string kNumberDrawsAgain = "tickstone_core::renderer::svg::renderer: The number part 't' draws again";
const std::string kNumberStopped = "Rasterising took longer than 0.25 s and was stopped";
const std::string kFullSize = "INFO tickstone_core::renderer::svg::renderer: Full size background ready";

// Where part 't' first failed in `log`, or npos.
std::size_t number_failure(std::string_view log) {
  return std::min(log.find(kNumberKept), log.find(kNumberFailedAgain));
}

// ---- Looks that cost much to make, and parts slow to draw.

// `count` squares of 2 by 2 in one group, all filled with #102030.
std::string group_of_squares(std::string_view id, int count) {
  std::string group = "<g id=\"" + std::string(id) + "\">";
  for (int i = 0; i < count; ++i) {
    group += R"(<rect x=")" + std::to_string(i % 100 * 2) + R"(" y=")" + std::to_string(i / 100 * 2 % 200) +
             R"(" width="2" height="2" fill="#102030"/>)";
  }
  return group + "</g>";
}

// A hand, and one tint of an 8,000-square group whose id its list names
// `times` times; the colour changes every second.
std::string one_tint_naming_a_group(std::string_view id, int times) {
  std::string ids;
  for (int i = 0; i < times; ++i) ids += std::string(id) + " ";
  return face(std::string(kRotateHand) + R"svg(<tint id=")svg" + ids +
                  R"svg(" from="#102030" value="if($second % 2 == 0, #ff0000, #00ff00)"/>)svg",
              group_of_squares(id, 8000) + std::string(kHand));
}

// A hand, and `count` actions of `kind` (tint or fill) on one group of
// `squares` squares, each changing the colour every second. The formula is
// short: all formulas of a face may hold 64 KiB together.
std::string actions_on_one_group(std::string_view kind, int count, int squares) {
  const std::string from = kind == "tint" ? R"( from="#102030")" : "";
  std::string actions;
  for (int i = 0; i < count; ++i) {
    actions += "<" + std::string(kind) + R"svg( id="g")svg" + from + R"svg( value="if($second%2==0,#ff0000,#00ff00)"/>)svg";
  }
  return face(std::string(kRotateHand) + actions, group_of_squares("g", squares) + std::string(kHand));
}

// `count` hands, each drawn over a turbulence of `octaves` octaves: about
// two seconds a hand at the test display's size for 40 octaves.
std::string slow_hands(int count, int octaves) {
  std::string parts;
  std::string drawing = R"svg(<filter id="t"><feTurbulence baseFrequency="0.05" numOctaves=")svg" +
                        std::to_string(octaves) + R"svg("/></filter>)svg";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    parts += R"svg(<rotate id="h)svg" + n + R"svg(" value="$second * 6 + )svg" + std::to_string(i * 120) + R"svg("/>)svg";
    drawing += R"svg(<g id="h)svg" + n + R"svg("><rect x="20" y="20" width="160" height="160" filter="url(#t)"/></g>)svg";
  }
  return face(parts, drawing);
}

// ---- The settings store below the case's folder.

fs::path config_home(const fs::path& dir) { return dir / "config"; }
fs::path store_file(const fs::path& dir) { return config_home(dir) / "tickstone" / "registry.reg"; }
std::string config_env(const fs::path& dir) { return "XDG_CONFIG_HOME=" + config_home(dir).string(); }

constexpr std::string_view kStoreHead =
    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n";

std::string unreadable_store(const fs::path& dir, std::string_view reason) {
  return "WARN tickstone_windows: The stored settings of Orl cannot be read, so its defaults apply: Cannot read " +
         store_file(dir).string() + ": " + std::string(reason);
}

// A store that is no regular file: `make` puts it in place.
RunPlan odd_store_run(const fs::path& dir, std::string_view mode, const std::function<void(const fs::path&)>& make,
                      std::string_view reason) {
  fs::create_directories(store_file(dir).parent_path());
  make(store_file(dir));
  RunPlan run{.args = {std::string(mode)}, .lines = {unreadable_store(dir, std::string(reason) + " (os error 5)")}};
  if (mode == "/c") {
    run.end_lines = {"ERROR tickstone_windows: Cannot save settings: Cannot read " + store_file(dir).string() + ": " +
                     std::string(reason)};
  }
  return run;
}

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
void link_to_zero(const fs::path& path) { fs::create_symlink("/dev/zero", path); }

// The two corrupt stores that the settings dialog replaces one after the other.
std::string corrupt_store(int run) {
  return std::string(kStoreHead) +
         (run == 0 ? "\"color\"=\"#cc99" : "\"size\"=dword:00000050\n\"color\"=hex(1):23,00,3");
}

// A store kept with other settings: registry.reg is a relative link to it,
// and it holds another face only, so the dialog's OK is the first save of
// this face. The save goes through the link in one rename, keeps the file's
// mode, removes what a save killed half-way left and takes its lock beside
// the file.
constexpr std::string_view kOtherFaceStore =
    "Windows Registry Editor Version 5.00\n\n; my other faces\n"
    "[HKEY_CURRENT_USER\\Software\\Tickstone\\Other]\n\"size\"=dword:00000050\n";

HostileCase linked_store_case() {
  // Made while the case is prepared, counted when it is checked.
  const auto renames = std::make_shared<std::optional<platform::testing::RenameWatch>>();
  return {"TheDialogSavesALinkedStoreThroughItsLinkOnce", End::SettingsOk, 0, kFaceMiB, 20s,
          [renames](const fs::path& dir, int) {
            const fs::path kept = dir / "dotfiles" / "tickstone.reg";
            fs::create_directories(kept.parent_path());
            fs::create_directories(store_file(dir).parent_path());
            write(kept, kOtherFaceStore);
            fs::permissions(kept, fs::perms(0644));
            write(dir / "dotfiles" / ".tickstone.reg.tickstone-tmp-Ab12Cd", "left by a save killed half-way");
            write(dir / "dotfiles" / ".tickstone.reg.kept", "not of the pattern");
            write(dir / "dotfiles" / ".tickstone.reg.orig12", "not of the pattern");
            fs::create_symlink("../../dotfiles/tickstone.reg", store_file(dir));
            renames->emplace(kept.parent_path());
            EXPECT_TRUE((*renames)->watching());
            return RunPlan{.args = {"/c"}};
          },
          1,
          [renames](const fs::path& dir) {
            const fs::path kept = dir / "dotfiles" / "tickstone.reg";
            EXPECT_EQ(fs::read_symlink(store_file(dir)), "../../dotfiles/tickstone.reg");
            // The dialog's OK saved the defaults.
            EXPECT_EQ(read_text(kept),
                      std::string(kOtherFaceStore) +
                          "\n[HKEY_CURRENT_USER\\Software]\n\n[HKEY_CURRENT_USER\\Software\\Tickstone]\n\n"
                          "[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n\"seconds\"=dword:00000001\n"
                          "\"size\"=dword:0000005a\n");
            EXPECT_EQ((*renames)->count(), 1);
            EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0644));
            EXPECT_FALSE(fs::exists(dir / "dotfiles" / ".tickstone.reg.tickstone-tmp-Ab12Cd"));
            EXPECT_EQ(read_text(dir / "dotfiles" / ".tickstone.reg.kept"), "not of the pattern");
            EXPECT_EQ(read_text(dir / "dotfiles" / ".tickstone.reg.orig12"), "not of the pattern");
            // The lock is beside the file written, where every store that
            // links to it takes the same one.
            EXPECT_TRUE(fs::is_regular_file(kept.string() + ".lock"));
            EXPECT_FALSE(fs::exists(store_file(dir).string() + ".lock"));
          }};
}

std::vector<HostileCase> cases() {
  const std::string hand(kHand);
  const std::string rotate_hand(kRotateHand);
  const std::string endless_turbulence =
      face(rotate_hand, R"svg(<filter id="t"><feTurbulence baseFrequency="0.05" numOctaves="1000000000"/></filter>)svg"
                        R"svg(<rect width="200" height="200" filter="url(#t)"/>)svg" +
                            hand);
  return {
      // The rasteriser: a panic in librsvg, endless work, endless filters.
      {"HugeFontInAMovingPart", End::ByItself, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return face_run(dir, face(rotate_hand, R"(<g id="hand">)" + std::string(kHugeText) + "</g>"),
                         {kPreparationFailed + "Element 'hand' could not be drawn: " + kCrashed});
       }},
      {"HugeFontInAPivotMarker", End::ByItself, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return face_run(
             dir,
             face(R"(<rotate id="hand" pivot="pivot" value="$second * 6"/>)",
                  hand + R"(<g id="pivot">)" + std::string(kHugeText) + "</g>"),
             {kCreationFailed + "Pivot marker 'pivot' of element 'hand' could not be measured: " + kCrashed});
       }},
      {"HugeFontInAGlyphMarker", End::ByItself, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         std::string glyphs;
         for (int i = 0; i < 10; ++i) {
           glyphs += R"(<g id="digit_)" + std::to_string(i) + R"("><rect width="5" height=")" + std::to_string(i + 1) +
                     R"("/></g>)";
         }
         return face_run(dir,
                         face(R"(<sprite id="units" value="$second % 10" glyphs="digit" at="place"/>)",
                              glyphs + R"(<g id="place">)" + std::string(kHugeText) + "</g>"),
                         {kCreationFailed + "Marker 'place' of element 'units' could not be measured: " + kCrashed});
       }},
      {"EndlessTurbulenceMeetsTheRasterisersDeadline", End::ByItself, 0, kRasteriserMiB, 30s,
       [=](const fs::path& dir, int) { return face_run(dir, endless_turbulence, {kPreparationFailed + kTooLong}); }},
      {"EndlessTurbulenceEndsOnSigtermAtOnce", End::Sigterm, 0, kRasteriserMiB, 20s,
       [=](const fs::path& dir, int) {
         RunPlan plan = face_run(dir, endless_turbulence, {kGpuReady});
         plan.not_yet = kFirstFrame;
         return plan;
       }},
      // Each step of the filter works on the one before.
      {"FourHundredChainedFilterStepsMeetTheRasterisersDeadline", End::ByItself, 0, kRasteriserMiB, 30s,
       [=](const fs::path& dir, int) {
         std::string steps;
         for (int i = 0; i < 200; ++i) {
           const std::string in = i == 0 ? "SourceGraphic" : "grown" + std::to_string(i - 1);
           steps += R"svg(<feGaussianBlur stdDeviation="60" in=")svg" + in + R"svg(" result="blurred)svg" +
                    std::to_string(i) + R"svg("/><feMorphology radius="60" in="blurred)svg" + std::to_string(i) +
                    R"svg(" result="grown)svg" + std::to_string(i) + R"svg("/>)svg";
         }
         return face_run(
             dir,
             face(rotate_hand, R"svg(<filter id="f" x="-5" y="-5" width="11" height="11">)svg" + steps +
                                   R"svg(</filter><rect width="200" height="200" fill="red" filter="url(#f)"/>)svg" +
                                   hand),
             {kPreparationFailed + kTooLong});
       }},

      // Very many moving parts.
      // The program draws 78 of the whole-face hands, about 150 ms each on
      // two busy cores, before the budget is met: 6 to 13 s in 12 runs on
      // two cores each shared by two test programs, and more than the 20 s it
      // had once, while more programs started on the machine. It has 40 s,
      // as TwoThousandHands below: the deadline only catches a hang.
      {"HandsOverThePartBudget", End::ByItself, 0, kManyPartsMiB, 40s,
       [](const fs::path& dir, int) {
         // Each hand covers the whole face, so each keeps a whole screen of pixels.
         return face_run(dir,
                         many(R"(<rotate id="h{}" value="$second * 6 + {}"/>)",
                              R"(<g id="h{}"><rect x="0" y="0" width="200" height="200" opacity="0.01"/></g>)", 200),
                         {kPreparationFailed + "The moving parts need at least "});
       }},
      {"ThreeHundredHands", End::EitherWay, 0, kManyPartsMiB, 20s,
       [](const fs::path& dir, int) {
         return face_run(dir,
                         many(R"(<rotate id="h{}" value="$second * 6 + {}"/>)",
                              R"(<g id="h{}"><rect x="99" y="20" width="2" height="80"/></g>)", 300),
                         {kFirstFrame});
       }},
      // How long thousands of parts take to prepare is measured by
      // scripts/bench-parts; this deadline and FiveHundredTextParts's only
      // catch a hang. On two cores running the whole suite the hands took 7 s
      // in the optimised build and 55 s under AddressSanitizer (each hand is
      // drawn on a canvas of the whole clock, and the sanitizer maps and
      // unmaps every such block), so they have twice that.
      {"TwoThousandHands", End::EitherWay, 0, kManyPartsMiB, 40s,
       [](const fs::path& dir, int) {
         return face_run(dir,
                         many(R"(<rotate id="h{}" value="$second * 6 + {}"/>)",
                              R"(<g id="h{}"><rect x="99" y="20" width="2" height="80"/></g>)", 2000),
                         {kFirstFrame});
       }},
      {"AThousandSpriteFrames", End::EitherWay, 0, kManyPartsMiB, 20s,
       [](const fs::path& dir, int) {
         std::string frames;
         for (int f = 0; f < 10; ++f) {
           frames += R"(<g id="s{}_)" + std::to_string(f) + R"("><rect x="10" y="10" width=")" + std::to_string(f + 1) +
                     R"(" height="3"/></g>)";
         }
         return face_run(dir, many(R"(<sprite id="s{}" value="$second % 10"/>)", frames, 100), {kFirstFrame});
       }},
      {"FiveHundredDigitalClocks", End::EitherWay, 0, kManyPartsMiB, 20s,
       [](const fs::path& dir, int) {
         std::string glyphs;
         for (int i = 0; i < 10; ++i) {
           glyphs += R"(<g id="d_)" + std::to_string(i) + R"("><rect width=")" + std::to_string(i + 1) +
                     R"(" height="6"/></g>)";
         }
         std::string clocks;
         std::string places;
         for (int i = 0; i < 500; ++i) {
           const std::string n = std::to_string(i);
           clocks += R"(<digital-clock><second2 id="c)" + n + R"(" glyphs="d" at="m)" + n + R"("/></digital-clock>)";
           places += R"(<rect id="m)" + n + R"(" x=")" + std::to_string(i % 25 * 8) + R"(" y=")" +
                     std::to_string(i / 25 * 9) + R"(" width="6" height="6" fill="none"/>)";
         }
         return face_run(dir, face(clocks, glyphs + places), {kFirstFrame});
       }},
      // 16 s and 50 s on two cores: see TwoThousandHands.
      {"FiveHundredTextParts", End::EitherWay, 0, kManyPartsMiB, 40s,
       [](const fs::path& dir, int) {
         return face_run(dir,
                         many(R"(<text id="t{}" value="$second + {}"/>)",
                              R"(<g id="t{}"><text x="20" y="20" font-size="8">00</text></g>)", 500),
                         {kFirstFrame});
       }},

      // Once drawn, each number part draws its new number every second on
      // the event-loop thread: together they must not hold up the end.
      {"ManyTextPartsEndPromptlyOnceDrawn", End::Sigterm, 0, kManyPartsMiB, 40s,
       [](const fs::path& dir, int) {
         return face_run(dir,
                         many(R"(<text id="t{}" value="$second + {}"/>)",
                              R"(<g id="t{}"><text x="20" y="20" font-size="8">00</text></g>)", 400),
                         {kFirstFrame});
       },
       1, nullptr, {},
       "its 400 parts take minutes to prepare under AddressSanitizer; the release build has the case"},

      // A new look or a new window size is made and drawn on a job thread;
      // the event-loop thread only compares values, so a key or SIGTERM
      // ends the run at once however costly the look (ids named many
      // times, thousands of tint and fill actions) or slow the parts.
      {"OneTintNamingAGroupTenThousandTimesEndsOnAKeyAtOnce", End::Key, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         return face_run(dir, one_tint_naming_a_group("group-of-shapes", 10'000), {kFirstFrame, kStyleChanged});
       }},
      // 3.7 MB, within every face limit.
      {"OneTintNamingAGroupAQuarterMillionTimesEndsOnSigtermAtOnce", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         return face_run(dir, one_tint_naming_a_group("group-shapes", 250'000), {kFirstFrame, kStyleChanged});
       }},
      {"NineteenHundredTintActionsOnOneGroupEndOnSigtermAtOnce", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         return face_run(dir, actions_on_one_group("tint", 1900, 8000), {kFirstFrame, kStyleChanged});
       }},
      {"FifteenHundredFillActionsOnOneGroupEndOnAKeyAtOnce", End::Key, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         return face_run(dir, actions_on_one_group("fill", 1500, 6000), {kFirstFrame, kStyleChanged});
       }},
      // The window grows; its three hands take seconds each to draw again.
      {"AResizeOfAFaceWithSlowPartsEndsOnAKeyAtOnce", End::Key, 0, kFaceMiB, 40s,
       [](const fs::path& dir, int) {
         RunPlan plan = face_run(dir, slow_hands(3, 40), {kFirstFrame});
         plan.resize_to = {1600, 1200};
         plan.not_yet = "INFO tickstone_core::timing: Resize: total ";
         return plan;
       }},

      // On a 4K screen each new look of this face is some 180 MiB of
      // pictures (ten sprite frames as large as the clock, the background
      // and a ring recoloured every second). They go to the GPU a few
      // megabytes at a time, with the window's events between, and each
      // picture's pixels go once its texture holds them: a key pressed
      // while the looks come and go ends the run at once.
      {"AFourKLookOfTenFullClockPicturesEndsOnAKeyAtOnce", End::Key, 0, kFourKMiB, 60s,
       [](const fs::path& dir, int) {
         std::string frames;
         for (int f = 0; f < 10; ++f) {
           frames += R"(<g id="frame_)" + std::to_string(f) + R"("><circle cx="100" cy="100" r=")" +
                     std::to_string(60 + f * 3) + R"(" fill="#3060)" + std::to_string(f) + R"(0" fill-opacity="0.5"/></g>)";
         }
         RunPlan plan = face_run(dir,
                                 face(R"(<sprite id="frame" value="$second % 10"/>)"
                                      R"svg(<fill id="ring" value="if($second % 2 == 0, #ff0000, #00ff00)"/>)svg",
                                      R"(<rect width="200" height="200" fill="#203040"/>)" + frames +
                                          R"(<g id="ring"><circle cx="100" cy="100" r="95" fill="none")"
                                          R"( stroke="#ff0000" stroke-width="6"/></g>)"),
                                 {kFirstFrame, kNewStyleDrawn});
         plan.program_peak_mib = kFourKProgramMiB;
         return plan;
       },
       1, nullptr, {}, {}, {3840, 2160}},

      // Face files that are no files, or too large.
      {"AFaceLinkedToDevZero", End::ByItself, 0, kFaceMiB, 10s,
       [](const fs::path& dir, int) {
         fs::create_symlink("/dev/zero", dir / "zero.svg");
         return RunPlan{.args = {(dir / "zero.svg").string()},
                        .lines = {kLoadFailed + "the path names a character device, not a regular file"}};
       }},
      {"AFaceLinkedToDevUrandom", End::ByItself, 0, kFaceMiB, 10s,
       [](const fs::path& dir, int) {
         fs::create_symlink("/dev/urandom", dir / "random.svg");
         return RunPlan{.args = {(dir / "random.svg").string()},
                        .lines = {kLoadFailed + "the path names a character device, not a regular file"}};
       }},
      {"ASparseFaceOfAHundredGigabytes", End::ByItself, 0, kFaceMiB, 10s,
       [](const fs::path& dir, int) {
         const fs::path path = dir / "sparse.svg";
         write(path, "");
         fs::resize_file(path, std::uintmax_t{100} << 30);
         return RunPlan{
             .args = {path.string()},
             .lines = {kLoadFailed + "the file holds 107374182400 bytes, more than the limit of 4194304 bytes"}};
       }},
      {"AFaceThatIsAFifo", End::ByItself, 0, kFaceMiB, 10s,
       [](const fs::path& dir, int) {
         const fs::path path = dir / "pipe.svg";
         make_fifo(path);
         return RunPlan{.args = {path.string()},
                        .lines = {kLoadFailed + "the path names a named pipe (FIFO), not a regular file"}};
       }},
      {"ADirectoryNamedAsAFace", End::ByItself, 0, kFaceMiB, 10s,
       [](const fs::path& dir, int) {
         fs::create_directories(dir / "x.svg");
         return RunPlan{.args = {(dir / "x.svg").string()},
                        .lines = {kLoadFailed + "the path names a directory, not a regular file"}};
       }},
      {"ASixtyMegabyteFormula", End::ByItself, 0, kFaceMiB, 10s,
       [=](const fs::path& dir, int) {
         const std::string svg = face(R"(<rotate id="hand" value=")" + repeat("1+", 30 << 20) + R"(1"/>)", hand);
         return face_run(dir, svg,
                         {kLoadFailed + "the file holds " + std::to_string(svg.size()) +
                          " bytes, more than the limit of 4194304 bytes"});
       }},
      {"AThreeMegabyteFormulaInAFaceWithinItsLimit", End::Sigterm, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return face_run(
             dir, face(R"(<rotate id="hand" value=")" + repeat("1+", 1500000) + R"(1"/>)", hand),
             {R"(WARN tickstone_core::metadata::parser: <rotate id="hand"> ignored: formula ')" + repeat("1+", 16) +
                  "...' does not parse: it holds 3000001 bytes, more than the limit of 4096",
              "No clock elements found in metadata - rendering as static SVG", kFirstFrame});
       }},
      {"AFiftyMegabyteText", End::ByItself, 0, kFaceMiB, 10s,
       [=](const fs::path& dir, int) {
         const std::string svg =
             face(rotate_hand, "<text x=\"10\" y=\"10\">" + repeat("a", 50 << 20) + "</text>" + hand);
         return face_run(dir, svg,
                         {kLoadFailed + "the file holds " + std::to_string(svg.size()) +
                          " bytes, more than the limit of 4194304 bytes"});
       }},
      // A 120 KB face whose 5,000 elements take a 100 KB attribute default
      // each: half a gigabyte the program held (1.1 GB at its peak, 9 s to
      // the first frame) before the XML reader counted defaults.
      {"AttributeDefaultsOfHalfAGigabyte", End::ByItself, 0, kFaceMiB, 10s,
       [=](const fs::path& dir, int) {
         RunPlan plan = face_run(
             dir,
             "<!DOCTYPE svg [<!ATTLIST g class CDATA \"" + repeat("c", 100000) + "\">]>" +
                 face(rotate_hand, repeat("<g/>", 5000) + hand),
             {kCreationFailed + "Failed to parse SVG: the document's entities and attribute defaults add more than "
                                "1048576 bytes to its names, texts and attribute values, the limit"});
         plan.program_peak_mib = 100;
         return plan;
       }},
      {"AMillionElements", End::ByItself, 0, kFaceMiB, 10s,
       [=](const fs::path& dir, int) {
         return face_run(
             dir, face(rotate_hand, repeat("<g/>", 1000000) + hand),
             {kCreationFailed + "Failed to parse SVG: the document holds more than 10000 nodes (elements, texts and "
                                "comments), the limit"});
       }},

      // The environment.
      {"ALogFileOnAFullDevice", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path&, int) {
         return RunPlan{.env = {"TICKSTONE_LOG_FILE=/dev/full"},
                        .lines = {kFirstFrame},
                        .standard_error_start =
                            "Cannot write log file /dev/full: No space left on device; records "
                            "go to standard error\n"};
       }},
      {"AnEmptyDisplayName", End::ByItself, 1, kFaceMiB, 10s,
       [](const fs::path&, int) { return RunPlan{.env = {"DISPLAY="}, .standard_error = kNoDisplay}; }},
      {"ADisplayThatDoesNotExist", End::ByItself, 1, kFaceMiB, 10s,
       [](const fs::path&, int) { return RunPlan{.env = {"DISPLAY=:65000"}, .standard_error = kNoDisplay}; }},
      // The key comes while the rasteriser lays out the text: 4900 tspans of
      // 100 glyphs, each glyph turned by an angle of its own (2.6 MB, within
      // the face and node limits), take about 4 s here, where the first
      // frame would follow the GPU's setup by a fraction of a second.
      {"AKeyEndsAFaceOfManyTspansWhileItIsDrawn", End::Key, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         constexpr int kGlyphs = 100;
         std::string text = R"(<text x="0" y="100" font-size="3">)";
         for (int i = 0; i < 4900; ++i) {
           std::string angles;
           for (int glyph = 0; glyph < kGlyphs; ++glyph) {
             angles += std::to_string((i * kGlyphs + glyph) % 360) + " ";
           }
           text += R"svg(<tspan dx="0.1" rotate=")svg" + angles + R"svg(" style="filter:blur(1px)">)svg" +
                   repeat("W", kGlyphs) + "</tspan>";
         }
         RunPlan plan = face_run(dir, face(rotate_hand, text + "</text>" + hand), {kGpuReady});
         plan.not_yet = kFirstFrame;
         return plan;
       }},

      // The settings store.
      {"ACorruptStoreTwiceKeepsBothCopies", End::SettingsOk, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int run) {
         fs::create_directories(store_file(dir).parent_path());
         write(store_file(dir), corrupt_store(run));
         return RunPlan{.args = {"/c"},
                        .lines = {unreadable_store(dir, run == 0 ? "line 4: malformed value (os error 1015)"
                                                                 : "line 5: malformed value (os error 1015)")}};
       },
       2,
       [](const fs::path& dir) {
         EXPECT_EQ(read_text(store_file(dir).string() + ".corrupt"), corrupt_store(0));
         EXPECT_EQ(read_text(store_file(dir).string() + ".corrupt.2"), corrupt_store(1));
         EXPECT_FALSE(fs::exists(store_file(dir).string() + ".corrupt.3"));
         // The dialog's OK saved the defaults over the second corrupt store.
         EXPECT_EQ(read_text(store_file(dir)),
                   "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\n"
                   "[HKEY_CURRENT_USER\\Software\\Tickstone]\n\n[HKEY_CURRENT_USER\\Software\\Tickstone\\Orl]\n"
                   "\"seconds\"=dword:00000001\n\"size\"=dword:0000005a\n");
       }},
      {"AStoreCutOffInAHexValue", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         fs::create_directories(store_file(dir).parent_path());
         write(store_file(dir), corrupt_store(1));
         return RunPlan{.args = {"/s"},
                        .lines = {unreadable_store(dir, "line 5: malformed value (os error 1015)"), kFirstFrame}};
       }},
      {"AFifoStoreInTheScreenSaver", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         auto run = odd_store_run(dir, "/s", make_fifo, "Is a FIFO, not a regular file");
         run.lines.push_back(kFirstFrame);
         return run;
       }},
      {"AFifoStoreInTheSettingsDialog", End::SettingsOk, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) { return odd_store_run(dir, "/c", make_fifo, "Is a FIFO, not a regular file"); }},
      {"AStoreLinkedToDevZeroInTheScreenSaver", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         auto run = odd_store_run(dir, "/s", link_to_zero, "Is a character device, not a regular file");
         run.lines.push_back(kFirstFrame);
         return run;
       }},
      {"AStoreLinkedToDevZeroInTheSettingsDialog", End::SettingsOk, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         return odd_store_run(dir, "/c", link_to_zero, "Is a character device, not a regular file");
       }},

      // A settings store kept elsewhere, behind a symbolic link.
      linked_store_case(),

      // Fades that never end.
      {"AFadeOfAMillionMillionMilliseconds", End::Sigterm, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return face_run(dir,
                         face(rotate_hand + R"svg(<tint id="hand" from="#000000" fade="1000000000000")svg"
                                            R"svg( value="if($second % 2 == 0, #ff0000, #00ff00)"/>)svg",
                              hand),
                         {kFirstFrame, kStyleChanged});
       }},

      // While such a fade runs, no step of it shows from one tick to the next:
      // the clock draws at its own rate (a tick and a new style a second
      // here, with room for one more), not at the animation's.
      {"AFadeOfTheLargestDurationDrawsAtTheTickRate", End::Sigterm, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return at_the_tick_rate(face_run(dir, tint_fade_face("18446744073709551615"), {kFirstFrame, kStyleChanged}));
       }},
      {"AFadeOfAMillionMillionMillisecondsDrawsAtTheTickRate", End::Sigterm, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return at_the_tick_rate(face_run(dir, tint_fade_face("1000000000000"), {kFirstFrame, kStyleChanged}));
       }},

      {"AGlyphFadeOfTheLargestDurationDrawsAtTheTickRate", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) { return at_the_tick_rate(face_run(dir, glyph_fade_face("18446744073709551615"), {kFirstFrame})); }},
      {"AGlyphFadeOfAMillionMillionMillisecondsDrawsAtTheTickRate", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) { return at_the_tick_rate(face_run(dir, glyph_fade_face("1000000000000"), {kFirstFrame})); }},

      // Odd ids and sizes.
      // Ids that librsvg cannot look up by themselves are found all the same.
      {"AnIdWithAHash", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         return face_run(dir,
                         face(R"(<rotate id="a#b" value="$second * 6"/>)",
                              R"(<g id="a#b"><rect x="95" y="20" width="10" height="80"/></g>)"),
                         {kFirstFrame});
       }},
      {"AnIdThatReadsAsAUrl", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         return face_run(
             dir,
             face(R"svg(<rotate id="url(#hand)" value="$second * 6"/>)svg",
                  R"svg(<g id="url(#hand)"><rect x="95" y="20" width="10" height="80"/></g>)svg" + std::string(kHand)),
             {kFirstFrame});
       }},
      {"APivotMarkerWithAHash", End::Sigterm, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return face_run(dir,
                         face(R"(<rotate id="hand" pivot="p#q" value="$second * 6"/>)",
                              hand + R"(<circle id="p#q" cx="100" cy="100" r="3"/>)"),
                         {kFirstFrame});
       }},
      {"ActionsOnOddIdsLeaveTheRestRunning", End::Sigterm, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return face_run(
             dir,
             face(rotate_hand + R"svg(<tint id="url(#hand)" from="#000000" value="#ff0000"/>)svg"
                                R"(<show id="h#" value="true"/>)",
                  hand + R"svg(<g id="url(#hand)"><rect width="10" height="10"/></g><g id="h#"><rect/></g>)svg"),
             {kFirstFrame});
       }},
      {"ASizeThatIsNotANumber", End::Sigterm, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return face_run(dir, face(rotate_hand, hand, R"( size="0/0")"),
                         {"WARN tickstone_core::metadata::parser: Default size used: formula '0/0' fails: Error "
                          "dividing 0 / 0",
                          kFirstFrame});
       }},
      {"ASizeOfNaN", End::Sigterm, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         return face_run(dir, face(rotate_hand, hand, R"( size="nan")"),
                         {"WARN tickstone_core::metadata::parser: Size NaN% at midnight is not a number: the clock takes "
                          "the default size of 90% while its size gives NaN",
                          kFirstFrame});
       }},

      // Actions that name ids the drawing lacks, with a look that changes
      // every second: each change warned for every id, 252 MB of log in 16 s.
      // The log says once what is wrong, then counts.
      {"ActionsOnMissingIdsKeepTheLogSmall", End::Sigterm, 0, kFaceMiB, 20s,
       [=](const fs::path& dir, int) {
         const std::string same = repeat("gone ", 20000);
         std::string distinct;
         for (int i = 0; i < 2000; ++i) distinct += "gone" + std::to_string(i) + " ";
         RunPlan plan = face_run(
             dir,
             face(rotate_hand + R"svg(<tint id=")svg" + same + R"svg(" from="#000000")svg" +
                      R"svg( value="if($second % 2 == 0, #ff0000, #00ff00)"/><fill id=")svg" + distinct +
                      R"svg(" value="if($second % 2 == 0, #0000ff, #00ffff)"/><show id=")svg" + same + distinct +
                      R"svg(" value="$second % 2 == 0"/>)svg",
                  hand),
             {"WARN tickstone_core::svg::recolor: Recolor target gone not found in the drawing\n",
              "WARN tickstone_core::svg::recolor: Recolor target gone0 not found in the drawing\n"});
         // Warnings only, and the end of the run.
         plan.env = {"TICKSTONE_LOG=warn,tickstone_core::app=info"};
         plan.runs_on = 6s;
         plan.end_lines = {"WARN tickstone_core::svg::recolor: Recolor target gone not found in the drawing (repeated ",
                           " more records of this target at this level left out in the last "};
         return plan;
       },
       1,
       [](const fs::path& dir) {
         const std::string log = read_text(dir / "run.log");
         std::cout << "ActionsOnMissingIdsKeepTheLogSmall: " << log.size() << " bytes of log\n";
         // The first warnings of 2,000 distinct ids, within a budget of 64 KiB
         // for the target, then their counts at the end: 160 KB over 16 s.
         EXPECT_LE(log.size(), 512u * 1024) << log.substr(0, 4096);
         const std::string once = "WARN tickstone_core::svg::recolor: Recolor target gone not found in the drawing\n";
         std::size_t found = 0;
         for (std::size_t at = 0; (at = log.find(once, at)) != std::string::npos; at += once.size()) ++found;
         EXPECT_EQ(found, 1u) << log.substr(0, 4096);
       }},

      // The rasteriser's children: they recover, say truthfully how they
      // ended, and their answers are held to the limits of a valid face.
      // Children squeezed of processor time, then killed from outside: the
      // number part keeps its picture, then draws again at a later second
      // with a fresh child. Its start on a busy machine may have failed and
      // recovered already (every child drawing the full-size background), so
      // only what is logged after the stop counts.
      {"ANumberPartRecoversFromStoppedAndKilledRasterisers", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         RunPlan plan = face_run(dir, number_face(), {kFirstFrame, kFullSize});
         plan.env = {kRendererDebug};
         plan.meanwhile = [](testing::ProgramRun& run, std::size_t mark) {
           const std::vector<pid_t> children = rasterisers(run.pid());
           signal_all(children, SIGSTOP);
           // The parse or the drawing, whichever met a stopped child.
           (void)wait_for_lines(run, mark, {kNumberStopped}, 10s * kTimeFactor);
           signal_all(children, SIGKILL);
         };
         plan.later_lines = {kNumberStopped, kNumberDrawsAgain};
         return plan;
       }},
      // The kernel's out-of-memory killer or `kill -9` during a drawing.
      {"ARasteriserKilledFromOutsideIsNamed", End::ByItself, 0, kRasteriserMiB, 20s,
       [=](const fs::path& dir, int) {
         RunPlan plan = face_run(dir, endless_turbulence, {kGpuReady});
         plan.meanwhile = [](testing::ProgramRun& run, std::size_t) {
           // The child at work on the endless filter runs on, the others wait.
           (void)kill_the_drawing_child(run, 10s * kTimeFactor);
         };
         // In the parse or the drawing, whichever the child was at.
         plan.later_lines = {kPreparationFailed, "The rasteriser was killed from outside (signal 9, SIGKILL)"};
         return plan;
       }},
      // A drawing lost to a child killed from outside is asked for again a
      // second later, with a fresh child: the full-size background (the
      // blurred preview stayed for the rest of the run), and the look at a
      // new window size (the old picture stayed, stretched).
      {"AFullSizeBackgroundLostToAKilledChildIsDrawnAgain", End::Sigterm, 0, kFaceMiB, 30s,
       [](const fs::path& dir, int) {
         RunPlan plan = face_run(dir, slow_background_face(),
                                 {"DEBUG tickstone_core::renderer::svg::renderer: Rendering full size background "});
         plan.env = {kRendererDebug};
         plan.meanwhile = [](testing::ProgramRun& run, std::size_t) {
           EXPECT_TRUE(kill_the_drawing_child(run, 10s * kTimeFactor));
         };
         plan.later_lines = {"WARN tickstone_core::renderer::svg::renderer: Full size background failed: Failed to "
                             "render SVG: The rasteriser was killed from outside (signal 9, SIGKILL)",
                             kFullSize};
         return plan;
       }},
      {"ALookAtANewSizeLostToAKilledChildIsDrawnAgain", End::Sigterm, 0, kFaceMiB, 30s,
       [](const fs::path& dir, int) {
         RunPlan plan = face_run(dir, slow_background_face(), {kFirstFrame, kFullSize});
         plan.meanwhile = [](testing::ProgramRun& run, std::size_t mark) {
           // Without a window manager the server grants the size at once.
           ASSERT_EQ(std::system("xdotool search --name '^Tickstone$' windowsize %@ 1600 1200"), 0);
           ASSERT_TRUE(wait_for_lines(run, mark, {"Resized to 1600x1200: "}, 10s * kTimeFactor));
           EXPECT_TRUE(kill_the_drawing_child(run, 10s * kTimeFactor));
         };
         plan.later_lines = {"WARN tickstone_core::renderer::svg::renderer: The clock keeps its look: Failed to "
                             "render SVG: The rasteriser was killed from outside (signal 9, SIGKILL)",
                             "INFO tickstone_core::timing: Resize: total "};
         return plan;
       }},
      // Every rasteriser killed from outside every 0.3 s (as the kernel's
      // out-of-memory killer or `kill -9` would), whether it draws, idles or
      // has only just started, while eight number parts draw every second:
      // the program runs on, the parts keep their pictures, and a key ends
      // the run at once. Eight parts ask for a child eight times a second,
      // so a kill soon falls while the program reads the child's processor
      // time: before that read was made without exceptions, it ended the
      // program in 3 of 12 runs of 25 s on a busy machine.
      {"NumberPartsOutliveRasterisersKilledAgainAndAgain", End::Key, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         RunPlan plan = face_run(dir,
                                 many(R"(<text id="t{}" value="$second + {}"/>)",
                                      R"(<g id="t{}"><text x="20" y="20" font-size="20">00</text></g>)", 8),
                                 {kFirstFrame, kFullSize});
         plan.env = {kRendererDebug};
         plan.meanwhile = [](testing::ProgramRun& run, std::size_t mark) {
           const auto killing_for = killing_time();
           std::size_t kills = 0;
           for (const auto end = Clock::now() + killing_for; Clock::now() < end && run.running();
                std::this_thread::sleep_for(300ms)) {
             const std::vector<pid_t> children = rasterisers(run.pid());
             signal_all(children, SIGKILL);
             kills += children.size();
           }
           std::cout << "NumberPartsOutliveRasterisersKilledAgainAndAgain: " << kills << " children killed in "
                     << std::chrono::duration_cast<std::chrono::seconds>(killing_for).count() << " s\n";
           // A part kept its picture: its first failure in the run, or a later one.
           const std::string log = run.log_after(mark);
           EXPECT_TRUE(contains(log, "keeps its picture and tries again later: ") ||
                       contains(log, "failed again, and waits "))
               << log;
         };
         return plan;
       }},
      // Under a processor time limit lower than the rasteriser's (`ulimit -t
      // 100`), which the children cannot raise: new children take it, and
      // the clock draws on.
      {"RasterisersTakeALowerInheritedLimit", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         RunPlan plan = face_run(dir, number_face(), {kFirstFrame, kFullSize});
         plan.env = {kRendererDebug};
         plan.meanwhile = [](testing::ProgramRun& run, std::size_t mark) {
           const rlimit cpu{100, 100};
           ASSERT_EQ(::prlimit(run.pid(), RLIMIT_CPU, &cpu, nullptr), 0);
           const std::vector<pid_t> old = rasterisers(run.pid());
           signal_all(old, SIGKILL);
           // A new child for the next number, under the lower limit, and it answers.
           std::optional<pid_t> fresh;
           for (const auto end = Clock::now() + 10s * kTimeFactor; !fresh && Clock::now() < end;
                std::this_thread::sleep_for(20ms)) {
             for (const pid_t child : rasterisers(run.pid())) {
               if (std::ranges::find(old, child) == old.end()) fresh = child;
             }
           }
           ASSERT_TRUE(fresh) << "no new rasteriser";
           rlimit got{};
           ASSERT_EQ(::prlimit(*fresh, RLIMIT_CPU, nullptr, &got), 0);
           EXPECT_EQ(got.rlim_max, 100u);
           // A number that met the killed children draws again with the new ones.
           std::this_thread::sleep_for(3s);
           const auto recovered = [](std::string_view log) {
             const std::size_t failed = number_failure(log);
             return failed == std::string_view::npos || log.find(kNumberDrawsAgain, failed) != std::string_view::npos;
           };
           const auto end = Clock::now() + 15s * kTimeFactor;
           while (!recovered(run.log_after(mark)) && Clock::now() < end) std::this_thread::sleep_for(20ms);
           EXPECT_FALSE(contains(run.log(), "exited with code 127")) << run.log();
           EXPECT_TRUE(recovered(run.log_after(mark))) << run.log();
         };
         return plan;
       }},
      // A 736-byte face whose glyph is a 4000 × 1500 rectangle: a picture of
      // half a gigabyte, refused by the parts' budget before it crosses into
      // the program, whose peak stays near its 174 MiB.
      {"AHugeGlyphIsRefusedBeforeItCrosses", End::ByItself, 0, kRasteriserMiB, 30s,
       [](const fs::path& dir, int) {
         std::string glyphs = R"(<g id="digit_0"><rect width="4000" height="1500"/></g>)";
         for (int i = 1; i < 10; ++i) {
           glyphs += R"(<g id="digit_)" + std::to_string(i) + R"("><rect width=")" + std::to_string(i) +
                     R"(" height="6"/></g>)";
         }
         RunPlan plan = face_run(
             dir,
             face(R"(<digital-clock><second2 id="units" glyphs="digit" at="place"/></digital-clock>)",
                  glyphs + R"(<rect id="place" x="90" y="90" width="20" height="20" fill="none"/>)"),
             {kPreparationFailed + "The moving parts need at least ", "the limit was reached at part 'digit_0'"});
         plan.program_peak_mib = 300;
         return plan;
       },
       1, nullptr, {}, "the sanitized rasteriser takes longer than its 10 s deadline to draw the half-gigabyte glyph"},
      // An id longer than 64 KiB, within a valid face.
      {"AnIdOfSeventyKibibytes", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         const std::string id = repeat("h", 70 << 10);
         return face_run(dir,
                         face(R"(<rotate id=")" + id + R"(" value="$second * 6"/>)",
                              R"(<g id=")" + id + R"("><rect x="95" y="20" width="10" height="80"/></g>)"),
                         {kFirstFrame});
       }},
      // Ids lengthened by entities of the document type: a face of 1,592
      // bytes whose ids come to 21,034 bytes, thirteen times its text.
      {"IdsLengthenedByEntities", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path& dir, int) {
         std::string drawing;
         for (int i = 0; i < 20; ++i) {
           drawing += R"(<g id="&b;)" + std::to_string(i) + R"("><rect x=")" + std::to_string(i * 9) +
                      R"(" y="10" width="5" height="5"/></g>)";
         }
         const std::string svg =
             "<!DOCTYPE svg [<!ENTITY a \"" + repeat("a", 100) + "\"><!ENTITY b \"" + repeat("&a;", 10) + "\">]>" +
             face(R"(<rotate id="&b;hand" value="$second * 6"/>)",
                  drawing + R"(<g id="&b;hand"><rect x="95" y="20" width="10" height="80"/></g>)");
         return face_run(dir, svg, {kFirstFrame});
       }},
      // Under an address-space limit (`ulimit -v`) below what the GPU needs,
      // where Mesa's Vulkan driver crashed in device creation (800 MiB) or
      // Dawn in the first upload of the background (1000 MiB), the start
      // fails with both figures before the GPU is asked for.
      {"AnAddressSpaceLimitBelowWhatTheGpuNeedsIsNamed", End::ByItself, 0, kFaceMiB, 20s,
       [](const fs::path&, int run) {
         const std::uint64_t limit = run == 0 ? 800 : 1000;
         return RunPlan{.lines = {kCreationFailed + "The address-space limit (ulimit -v) is " + std::to_string(limit) +
                                  " MiB; the program needs at least 1536 MiB to start its GPU"},
                        .address_space_mib = limit};
       },
       2, nullptr, {}, kNoLimitForTheSanitizer},
      // At the figure it names, the clock is drawn and its background uploaded.
      {"TheAddressSpaceTheGpuNeedsIsEnough", End::Sigterm, 0, kFaceMiB, 20s,
       [](const fs::path&, int) {
         return RunPlan{.lines = {kFirstFrame, kFullSize}, .runs_on = 3s, .address_space_mib = 1536};
       },
       1, nullptr, {}, kNoLimitForTheSanitizer},
      // Number parts whose drawing is slow, while a restyle job (a part
      // shown every other second over a slow background) holds a rasteriser:
      // a key still ends the run at once.
      {"AKeyEndsTheRunWhileSlowNumbersAndARestyleDraw", End::Key, 0, kRasteriserMiB, 30s,
       [](const fs::path& dir, int) {
         std::string metadata = R"svg(<show id="dot" value="$second % 2 == 0"/>)svg";
         std::string drawing = R"svg(<filter id="b" x="-5" y="-5" width="11" height="11">)svg" +
                               repeat(R"svg(<feGaussianBlur stdDeviation="40"/>)svg", 12) +
                               R"svg(</filter><rect width="200" height="200" fill="#222" filter="url(#b)"/>)svg"
                               R"svg(<circle id="dot" cx="100" cy="100" r="5"/>)svg";
         for (int i = 0; i < 8; ++i) {
           const std::string n = std::to_string(i);
           metadata += R"svg(<text id="t)svg" + n + R"svg(" value="$second + )svg" + n + R"svg("/>)svg";
           drawing += R"svg(<g id="t)svg" + n + R"svg("><text x="20" y=")svg" + std::to_string(20 + 20 * i) +
                      R"svg(" font-size="20" filter="url(#b)">00</text></g>)svg";
         }
         return face_run(dir, face(metadata, drawing), {kFirstFrame});
       },
       1, nullptr, {}, "its slow parts take minutes to prepare under AddressSanitizer; the release build has the case"},
  };
}

// ---- The test.

class HostileInputTest : public ::testing::TestWithParam<HostileCase> {
protected:
  void SetUp() override {
    if (kSanitized && !GetParam().not_sanitized_because.empty()) {
      GTEST_SKIP() << GetParam().not_sanitized_because;
    }
    display_server_ = testing::PrivateDisplay::start(GetParam().screen.first, GetParam().screen.second);
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    dir_ = fs::temp_directory_path() / ("tickstone-hostile-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The pointer rests inside any window before it appears.
    XTestFakeMotionEvent(display_, -1, 100, 100, 0);
    XSync(display_, False);
  }

  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_server_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A viewable top-level window with this title that `run` made: the window
  // of the case's run before may still be there.
  std::optional<Window> find_window(const std::string& title, pid_t run) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &up, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) != 0 && name != nullptr && title == name &&
          testing::window_made_by(display_, children[i], run)) {
        found = children[i];
      }
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  void press(KeySym symbol) {
    const KeyCode key = XKeysymToKeycode(display_, symbol);
    XTestFakeKeyEvent(display_, key, True, 0);
    XTestFakeKeyEvent(display_, key, False, 0);
    XSync(display_, False);
  }

  void run_once(const HostileCase& c, const RunPlan& expected);

  std::unique_ptr<testing::PrivateDisplay> display_server_;
  Display* display_ = nullptr;
  fs::path dir_;
};

void HostileInputTest::run_once(const HostileCase& c, const RunPlan& expected) {
  const std::uint64_t cap_kib = c.memory_mib * kMemoryFactor * 1024;
  const auto deadline = c.deadline * kTimeFactor;
  // Every run has a settings store of its own, empty unless the case makes one.
  std::vector<std::string> env{config_env(dir_)};
  env.insert(env.end(), expected.env.begin(), expected.env.end());
  ProgramRun run(dir_, expected.args, std::move(env), std::nullopt, expected.address_space_mib);
  TreeWatch tree(run.pid());
  bool over_cap = false;
  // Samples the memory until `done` holds or `limit` has passed; a run over
  // its cap is killed at once.
  const auto watch = [&](const std::function<bool()>& done, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (!done() && Clock::now() < end) {
      if (tree.sample() > cap_kib) {
        over_cap = true;
        run.kill();
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  };
  // The log, with standard error, where records go when the log file cannot be written.
  const auto said = [&] { return run.log() + run.standard_error(); };
  const auto all_said = [&](const std::vector<std::string>& lines) {
    const std::string text = said();
    return std::ranges::all_of(lines, [&](const std::string& line) { return contains(text, line); });
  };
  const char* title = c.end == End::SettingsOk ? "Orl Settings" : "Tickstone";
  std::optional<Window> window;
  const bool needs_window = c.end == End::Key || c.end == End::SettingsOk;

  if (c.end == End::ByItself && !expected.meanwhile) {
    watch([&] { return !run.running(); }, deadline);
  } else {
    watch(
        [&] {
          if (!run.running()) return true;
          if (needs_window && !window) window = find_window(title, run.pid());
          return (!needs_window || window) && all_said(expected.lines);
        },
        deadline);
  }
  // How close a run comes to its time bounds, for a slow machine's margins.
  const auto seconds_since = [](Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::cout << c.name << ": " << (c.end == End::ByItself ? "ended" : "ready") << " after "
            << seconds_since(run.started()) << " s, deadline " << deadline.count() << " s\n";
  const auto memory_report = [&] {
    return "peak " + std::to_string(tree.peak_kib() >> 10) + " MiB over the program and its children (the program " +
           std::to_string(tree.main_peak_kib() >> 10) + " MiB), cap " + std::to_string(cap_kib >> 10) + " MiB";
  };
  std::cout << c.name << ": " << memory_report() << "\n";
  ASSERT_FALSE(over_cap) << memory_report() << "\n" << said();
  if (expected.meanwhile) {
    ASSERT_TRUE(all_said(expected.lines)) << said();
    const std::size_t mark = run.log().size();
    expected.meanwhile(run, mark);
    const auto later = [&] { return holds_in_order(run.log_after(mark), expected.later_lines); };
    watch([&] { return later() || !run.running(); }, deadline);
    ASSERT_FALSE(over_cap) << memory_report() << "\n" << said();
    EXPECT_TRUE(later()) << "after the action:\n" << run.log_after(mark) << "\nbefore it:\n"
                         << run.log().substr(0, mark);
    if (c.end == End::ByItself) watch([&] { return !run.running(); }, deadline);
  }
  if (expected.program_peak_mib) {
    EXPECT_LE(tree.main_peak_kib(), *expected.program_peak_mib * kMemoryFactor * 1024) << memory_report();
  }

  std::optional<int> code;
  if (c.end == End::ByItself) {
    code = run.wait(0ms);
    EXPECT_TRUE(code) << "still running after " << deadline.count() << " s\n" << said();
  } else if (c.end == End::EitherWay && !run.running()) {
    code = run.wait(0ms);
  } else {
    ASSERT_TRUE(run.running()) << "ended early with exit code " << run.wait(0ms).value_or(-1) << "\n" << said();
    if (needs_window) {
      ASSERT_TRUE(window) << "no window \"" << title << "\" after " << deadline.count() << " s\n" << said();
    }
    if (c.end != End::EitherWay) {
      EXPECT_TRUE(all_said(expected.lines)) << said();
    }
    if (c.end == End::Sigterm) {
      // It runs on, and stays within its memory.
      const auto frames = [&] {
        const std::string log = run.log();
        std::size_t count = 0;
        for (std::size_t at = 0; (at = log.find(kFrameLine, at)) != std::string::npos; ++at) ++count;
        return count;
      };
      const std::size_t frames_before = frames();
      const std::chrono::milliseconds settle =
          std::max<std::chrono::milliseconds>(expected.frames_per_second_at_most ? 3s : 500ms, expected.runs_on);
      watch([] { return false; }, settle);
      ASSERT_FALSE(over_cap) << memory_report() << "\n" << said();
      EXPECT_TRUE(run.running()) << said();
      if (expected.frames_per_second_at_most) {
        const std::size_t drawn = frames() - frames_before;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(settle).count();
        std::cout << c.name << ": " << drawn << " frames in " << seconds << " s\n";
        // One more for a tick that falls at both ends of the wait.
        EXPECT_LE(drawn, static_cast<std::size_t>(*expected.frames_per_second_at_most * seconds + 1)) << said();
      }
    }
    if (expected.resize_to && window) {
      // Without a window manager the server grants the request at once;
      // the program hears of it as a configure event.
      const auto [width, height] = *expected.resize_to;
      XMoveResizeWindow(display_, *window, 0, 0, width, height);
      XSync(display_, False);
      const std::string resized = "Resized to " + std::to_string(width) + "x" + std::to_string(height) + ": ";
      watch([&] { return !run.running() || contains(said(), resized); }, deadline);
      ASSERT_TRUE(contains(said(), resized)) << said();
    }
    if (!expected.not_yet.empty()) {
      EXPECT_FALSE(contains(said(), expected.not_yet)) << "the work was done before the end came\n" << said();
    }
    const auto ended = Clock::now();
    const auto asked_at = std::chrono::system_clock::now();
    switch (c.end) {
      case End::Key:
        press(XK_space);
        break;
      case End::SettingsOk:
        XSetInputFocus(display_, *window, RevertToParent, CurrentTime);
        XSync(display_, False);
        press(XK_Return);
        break;
      default:
        run.terminate();
        break;
    }
    watch([&] { return !run.running(); }, kPromptEnd);
    const auto took = Clock::now() - ended;
    std::cout << c.name << ": ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
              << " ms after it was asked, bound " << std::chrono::milliseconds(kPromptEnd).count() << " ms\n";
    // How soon the event loop took the request in, apart from the work of the end.
    const char* heard = c.end == End::Key ? "INFO tickstone_core::app: Exiting: key pressed"
                                          : "INFO tickstone_core::app: Window closed";
    if (const auto handled = logged_at(run.log(), heard); handled && c.end != End::SettingsOk) {
      std::cout << c.name << ": the loop took it in "
                << std::chrono::duration_cast<std::chrono::milliseconds>(*handled - asked_at).count()
                << " ms after it was asked\n";
    }
    code = run.wait(0ms);
    EXPECT_TRUE(code) << "still running " << kPromptEnd.count() << " s after it was asked to end\n" << said();
    EXPECT_LT(took, kPromptEnd) << said();
    const std::string text = said();
    if (c.end == End::Key) {
      EXPECT_TRUE(contains(text, "INFO tickstone_core::app: Exiting: key pressed")) << text;
    }
    if (c.end == End::Sigterm || c.end == End::EitherWay) {
      EXPECT_TRUE(contains(text, "INFO tickstone_core::app: Window closed")) << text;
    }
  }
  if (!code) {
    run.kill();
    return;
  }
  EXPECT_EQ(*code, c.end == End::ByItself ? c.exit_code : 0) << said();
  const std::string text = said();
  // A case that may end either way may also still be preparing: only its
  // memory and its prompt end are asked of it.
  if (c.end != End::EitherWay) {
    for (const std::string& line : expected.lines) EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
  }
  for (const std::string& line : expected.end_lines) EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
  if (expected.standard_error) {
    EXPECT_EQ(run.standard_error(), *expected.standard_error);
  }
  EXPECT_TRUE(run.standard_error().starts_with(expected.standard_error_start)) << run.standard_error();
  for (const char* never : {"A background job did not end in time", "runtime error:", "ERROR: AddressSanitizer"}) {
    EXPECT_FALSE(contains(text, never)) << text;
  }
  // The rasterisers end with the program.
  std::vector<pid_t> left = tree.left_behind();
  for (const auto end = Clock::now() + 2s; !left.empty() && Clock::now() < end; left = tree.left_behind()) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " children still run, the first " << left.front();
}

TEST_P(HostileInputTest, EndsAsExpectedWithinItsMemoryAndTime) {
  const HostileCase& c = GetParam();
  for (int i = 0; i < c.runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i + 1));
    run_once(c, c.prepare(dir_, i));
    if (HasFatalFailure()) return;
  }
  if (c.check) c.check(dir_);
}

std::vector<HostileCase> cases_that(bool wait) {
  std::vector<HostileCase> chosen;
  for (HostileCase& c : cases()) {
    if (c.waits_for.empty() != wait) chosen.push_back(std::move(c));
  }
  return chosen;
}

std::string case_name(const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, HostileInputTest, ::testing::ValuesIn(cases_that(false)), case_name);
// The cases that wait for a change to land (their `waits_for`): disabled
// until then, in GoogleTest and in CTest alike.
INSTANTIATE_TEST_SUITE_P(DISABLED_Waiting, HostileInputTest, ::testing::ValuesIn(cases_that(true)), case_name);

}  // namespace
}  // namespace tickstone::windows
