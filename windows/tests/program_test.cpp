// The real executable, run on a virtual display of the test's own: its modes,
// exit codes, log lines, input that ends a run, the preview inside a host's
// window, and what it shows at a pinned time.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <numbers>
#include <regex>
#include <sstream>
#include <functional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "private_display.h"
#include "program_run.h"
#include "window_owner.h"
#include "x11_capture.h"

// Last: Xlib defines macros such as None and Status.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tickstone::windows {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using testing::ProgramRun;

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    display_server_ = testing::PrivateDisplay::start();
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    dir_ = fs::temp_directory_path() /
           ("tickstone-program-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // A known pointer position before any window appears.
    XTestFakeMotionEvent(display_, -1, 100, 100, 0);
    XSync(display_, False);
  }

  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_server_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // A viewable window titled "Tickstone" that `run` made, or of the host's
  // children. The window of a run that has just ended may still be there.
  std::optional<Window> find_window(Window parent, pid_t run) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, parent, &root, &up, &children, &count) == 0) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, children[i], &attributes) == 0) continue;
      if (attributes.map_state != IsViewable) continue;
      char* name = nullptr;
      if (parent != DefaultRootWindow(display_)) {
        found = children[i];
      } else if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
        if (std::string(name) == "Tickstone" && testing::window_made_by(display_, children[i], run)) {
          found = children[i];
        }
      }
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  std::optional<Window> wait_for_window(ProgramRun& run, Window parent, std::chrono::milliseconds limit = 15s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && run.running()) {
      if (auto window = find_window(parent, run.pid())) return window;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  window::testing::Capture screenshot(Window window, const std::string& name) {
    auto capture = window::testing::capture_window(display_, window);
    EXPECT_TRUE(capture) << capture.error();
    if (!capture) return {};
    const std::string path = window::testing::save_png(*capture, name);
    std::cout << "screenshot: " << path << "\n";
    return *capture;
  }

  void press_key() {
    const KeyCode key = XKeysymToKeycode(display_, XK_space);
    XTestFakeKeyEvent(display_, key, True, 0);
    XTestFakeKeyEvent(display_, key, False, 0);
    XSync(display_, False);
  }

  std::unique_ptr<testing::PrivateDisplay> display_server_;
  Display* display_ = nullptr;
  fs::path dir_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(ProgramTest, PreviewWithoutAHandleEndsWithExitCodeOne) {
  ProgramRun run(dir_, {"/p"});
  EXPECT_EQ(run.wait(), 1);
  EXPECT_TRUE(contains(run.log(), "ERROR tickstone_windows: Preview mode requires window handle")) << run.log();
}

TEST_F(ProgramTest, ADirectoryAsFaceEndsWithTheUnsupportedFormatError) {
  const fs::path faces = dir_ / "faces";
  fs::create_directories(faces);
  ProgramRun run(dir_, {faces.string()});
  EXPECT_EQ(run.wait(), 1);
  EXPECT_EQ(run.standard_error(),
            "Error: \"Unsupported file format: " + faces.string() + ". Supported: .svg, .swf, .json\"\n");
}

// SDL would fall back to a driver that draws nowhere, and the run would go
// on unseen for ever; the event loop cannot be made instead.
TEST_F(ProgramTest, WithoutAUsableDisplayTheRunEndsWithTheEventLoopError) {
  for (const char* display : {"DISPLAY=", "DISPLAY=:65000"}) {
    ProgramRun run(dir_, {}, {display});
    EXPECT_EQ(run.wait(10s), 1) << display;
    EXPECT_EQ(run.standard_error(), "Error: Os(\"x11 not available\")\n") << display;
  }
}

TEST_F(ProgramTest, ALostDisplayEndsTheRunWithALogLine) {
  if (!display_server_) GTEST_SKIP() << "needs a virtual display of the test's own to end";
  ProgramRun run(dir_, {});
  ASSERT_TRUE(wait_for_window(run, DefaultRootWindow(display_))) << run.log();
  const std::string name = std::getenv("DISPLAY");
  // Ours goes first: Xlib would end the test itself on a broken connection.
  XCloseDisplay(display_);
  display_ = nullptr;
  display_server_.reset();
  EXPECT_EQ(run.wait(), 1);
  EXPECT_TRUE(contains(run.log(), "ERROR tickstone_core::window: Lost the connection to the display " + name))
      << run.log();
  EXPECT_EQ(run.standard_error(), "Error: Os(\"Lost the connection to the display " + name + "\")\n");
}

TEST_F(ProgramTest, AMissingSvgFaceEndsTheRunInOrder) {
  ProgramRun run(dir_, {(dir_ / "missing.svg").string()});
  EXPECT_EQ(run.wait(), 0);
  EXPECT_TRUE(contains(run.log(), "ERROR tickstone_core::app: Renderer creation failed: Failed to load SVG: "))
      << run.log();
  EXPECT_EQ(run.standard_error(), "");
}

// librsvg panics on the first face's moving part, which ends the process that
// draws it, and never finishes the second face's picture. Faces are drawn in
// a child process: the first fails its preparation and the run goes on; the
// second keeps the loading indicator up, and a key still ends the run at once.
TEST_F(ProgramTest, AFaceThatCrashesOrHangsTheRasteriserLeavesTheRunInOrder) {
  const std::string open = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200"><metadata>)svg"
                           R"svg(<tickstone><rotate id="hand" value="$second * 6"/></tickstone></metadata>)svg";
  const std::string crash = R"svg(<rect width="200" height="200" fill="#fff"/><g id="hand">)svg"
                            R"svg(<text x="100" y="100" font-size="1e9">8</text></g></svg>)svg";
  const std::string runaway = R"svg(<filter id="t"><feTurbulence baseFrequency="0.05" numOctaves="1000000000"/>)svg"
                              R"svg(</filter><rect width="200" height="200" filter="url(#t)"/>)svg"
                              R"svg(<g id="hand"><rect x="95" y="20" width="10" height="80"/></g></svg>)svg";
  const struct {
    std::string name;
    std::string svg;
    std::string logged;  // before the key is pressed
  } faces[] = {
      {"crash.svg", open + crash,
       "ERROR tickstone_core::view: Renderer preparation failed: Element 'hand' could not be drawn: The rasteriser "
       "crashed (signal 6, SIGABRT): "},
      {"runaway.svg", open + runaway, "INFO tickstone_core::view: Detected format: SVG Clock"},
  };
  for (const auto& face : faces) {
    SCOPED_TRACE(face.name);
    const fs::path path = dir_ / face.name;
    std::ofstream(path) << face.svg;
    ProgramRun run(dir_, {path.string()});
    // The preparation runs while the GPU is set up: a face that crashes the
    // rasteriser at once can end the run before its window is shown.
    const bool shown = wait_for_window(run, DefaultRootWindow(display_)).has_value();
    ASSERT_TRUE(shown || face.name == "crash.svg") << run.log();
    const auto end = Clock::now() + 30s;
    while (!contains(run.log(), face.logged) && Clock::now() < end) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(contains(run.log(), face.logged)) << run.log();
    const auto pressed = Clock::now();
    if (shown) press_key();
    EXPECT_EQ(run.wait(), 0) << run.log();
    EXPECT_LT(Clock::now() - pressed, testing::kPromptEnd) << "the run did not end promptly\n" << run.log();
    EXPECT_FALSE(contains(run.log(), "A background job did not end in time")) << run.log();
    // Without a window manager SDL gives its window the keyboard focus just
    // after the window is mapped, to revert to none: once the window has
    // gone, every key is thrown away until the next run's window takes the
    // focus, and a key pressed as that window shows was lost (the run then
    // ended by itself at the rasteriser's deadline). The focus follows the
    // pointer again, as on a new display.
    XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }
}

TEST_F(ProgramTest, AnUnwritableLogFileIsReportedAndLoggingGoesToStandardError) {
  const fs::path bad = dir_ / "no" / "such" / "run.log";
  ProgramRun run(dir_, {"/p"}, {"TICKSTONE_LOG_FILE=" + bad.string()});
  EXPECT_EQ(run.wait(), 1);
  const std::string err = run.standard_error();
  EXPECT_TRUE(err.starts_with("Cannot open log file " + bad.string() + ": No such file or directory\n")) << err;
  EXPECT_TRUE(contains(err, "Preview mode requires window handle")) << err;
}

// A log file whose name is not UTF-8 (Linux names files with bytes) is
// the file the records go to.
TEST_F(ProgramTest, ALogFileNamedByBytesThatAreNotUtf8GetsTheRecords) {
  const fs::path named = dir_ / "\xFF\xFE.log";
  ProgramRun run(dir_, {"/p"}, {"TICKSTONE_LOG_FILE=" + named.string()});
  EXPECT_EQ(run.wait(), 1);
  EXPECT_EQ(run.standard_error(), "");
  EXPECT_TRUE(contains(testing::read_text(named), "ERROR tickstone_windows: Preview mode requires window handle\n"))
      << testing::read_text(named);
}

// How soon the window shows depends on the machine (a sanitizer build on a
// busy machine needs seconds for the first frame); the three-second promise
// itself is the application's wake-up rule, tested without a clock.
TEST_F(ProgramTest, TheWindowIsShownFullScreenAndAKeyPressEndsTheRun) {
  ProgramRun run(dir_, {});
  const auto window = wait_for_window(run, DefaultRootWindow(display_));
  ASSERT_TRUE(window) << run.log();
  const auto shown_after = Clock::now() - run.started();
  std::cout << "window shown after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(shown_after).count() << " ms\n";
  // Full screen: the window covers the display.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, *window, &attributes);
  EXPECT_EQ(attributes.width, DisplayWidth(display_, DefaultScreen(display_)));
  EXPECT_EQ(attributes.height, DisplayHeight(display_, DefaultScreen(display_)));
  press_key();
  EXPECT_EQ(run.wait(), 0);
  const std::string log = run.log();
  EXPECT_TRUE(contains(log, "INFO tickstone_core::app: Exiting: key pressed")) << log;
  for (const char* line : {"Resume: window creation took ", "Resume: renderer setup took ", "Resume: total "}) {
    EXPECT_TRUE(contains(log, std::string("INFO tickstone_core::timing: ") + line)) << line << "\n" << log;
  }
#if !defined(__SANITIZE_ADDRESS__)
  // Nothing of the GPU layer's or the drivers' own reaches standard error
  // (the sanitizers' reports at exit would).
  EXPECT_EQ(run.standard_error(), "");
#endif
}

TEST_F(ProgramTest, AMouseMoveOfTenPixelsKeepsTheRunAndElevenEndIt) {
  ProgramRun run(dir_, {});
  ASSERT_TRUE(wait_for_window(run, DefaultRootWindow(display_))) << run.log();
  // The pointer entered the window at (100, 100): that is where it was first seen.
  XTestFakeMotionEvent(display_, -1, 106, 108, 0);
  XSync(display_, False);
  std::this_thread::sleep_for(700ms);
  EXPECT_TRUE(run.running()) << run.log();
  XTestFakeMotionEvent(display_, -1, 107, 108, 0);
  XSync(display_, False);
  EXPECT_EQ(run.wait(), 0);
  EXPECT_TRUE(contains(run.log(), "INFO tickstone_core::app: Exiting: mouse moved")) << run.log();
}

TEST_F(ProgramTest, APreviewDrawsInsideAForeignWindowAndEndsWhenItIsDestroyed) {
  const Window host = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 20, 20, 400, 300, 0, 0, 0x204060);
  XMapWindow(display_, host);
  XSync(display_, False);
  ProgramRun run(dir_, {"/p", std::to_string(host)});
  const auto child = wait_for_window(run, host);
  ASSERT_TRUE(child) << run.log();
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, *child, &attributes);
  EXPECT_EQ(attributes.width, 400);
  EXPECT_EQ(attributes.height, 300);
  // Input does not end a preview.
  press_key();
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(run.running());
  const auto picture = screenshot(host, "program_preview");
  size_t other = 0;
  for (uint32_t pixel : picture.pixels) other += pixel != 0x204060 ? 1 : 0;
  EXPECT_GT(other, picture.pixels.size() / 2) << "the preview drew nothing";
  XDestroyWindow(display_, host);
  XSync(display_, False);
  EXPECT_EQ(run.wait(), 0) << run.standard_error() << run.log();
  EXPECT_TRUE(contains(run.log(), "INFO tickstone_core::app: Window closed")) << run.log();
}

TEST_F(ProgramTest, AnInvalidPreviewHandleIsLoggedAndAPlainWindowRuns) {
  ProgramRun run(dir_, {"/p", " 12a"});
  const auto window = wait_for_window(run, DefaultRootWindow(display_));
  ASSERT_TRUE(window) << run.log();
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, *window, &attributes);
  EXPECT_EQ(attributes.width, 800);
  EXPECT_EQ(attributes.height, 600);
  EXPECT_TRUE(contains(run.log(), "ERROR tickstone_windows: Invalid preview window handle:  12a")) << run.log();
  XDestroyWindow(display_, *window);
  XSync(display_, False);
  EXPECT_EQ(run.wait(), 0) << run.standard_error() << run.log();
  EXPECT_TRUE(contains(run.log(), "INFO tickstone_core::app: Window closed")) << run.log();
}

// Pixels along a ray from the centre of the screen, at `angle` degrees
// clockwise from 12 o'clock, from radius r0 to r1 (pixels).
struct RayCheck {
  double angle;
  double r0;
  double r1;
  // A sample counts when any pixel this far across the ray matches.
  double across = 0;
};

struct Colour {
  int r;
  int g;
  int b;
};

Colour colour(uint32_t pixel) {
  return {static_cast<int>(pixel >> 16 & 0xff), static_cast<int>(pixel >> 8 & 0xff), static_cast<int>(pixel & 0xff)};
}

// The share of the ray's pixels that `is` accepts.
template <class Predicate>
double share_along(const window::testing::Capture& picture, RayCheck ray, Predicate is) {
  const double cx = picture.width / 2.0;
  const double cy = picture.height / 2.0;
  const double radians = ray.angle * std::numbers::pi / 180.0;
  int hits = 0;
  int total = 0;
  for (double r = ray.r0; r <= ray.r1; r += 2.0) {
    bool hit = false;
    bool inside = false;
    for (double d = -ray.across; d <= ray.across && !hit; d += 1.0) {
      const auto x = static_cast<uint32_t>(std::lround(cx + r * std::sin(radians) + d * std::cos(radians)));
      const auto y = static_cast<uint32_t>(std::lround(cy - r * std::cos(radians) + d * std::sin(radians)));
      if (x >= picture.width || y >= picture.height) continue;
      inside = true;
      hit = is(colour(picture.at(x, y)));
    }
    if (!inside) continue;
    ++total;
    hits += hit ? 1 : 0;
  }
  return total == 0 ? 0.0 : static_cast<double>(hits) / total;
}

bool gold(Colour c) { return c.r > 130 && c.r > c.g && c.g > c.b && c.b < 120; }
bool dark(Colour c) { return c.r < 90 && c.g < 90 && c.b < 90; }
bool blue(Colour c) { return c.b > 150 && c.r < 110 && c.b > c.g; }  // #3399cc
bool red(Colour c) { return c.r > 180 && c.g < 90 && c.b < 90; }

class PinnedTimeTest : public ProgramTest {
protected:
  // Runs the program at 10:08:30 UTC and gives the screen once the clock
  // shows its hands (or the last picture taken).
  window::testing::Capture run_pinned(std::vector<std::string> args, const std::string& name,
                                      const std::function<bool(const window::testing::Capture&)>& ready) {
    ProgramRun run(dir_, std::move(args), {}, "2026-12-17 10:08:30");
    EXPECT_TRUE(wait_for_window(run, DefaultRootWindow(display_))) << run.log();
    window::testing::Capture picture;
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && run.running()) {
      auto capture = window::testing::capture_window(display_, DefaultRootWindow(display_));
      if (capture) picture = std::move(*capture);
      if (capture && ready(picture)) break;
      std::this_thread::sleep_for(200ms);
    }
    std::cout << "screenshot: " << window::testing::save_png(picture, name) << "\n";
    press_key();
    EXPECT_EQ(run.wait(), 0) << run.standard_error() << run.log();
    log_ = run.log();
    return picture;
  }
  std::string log_;
};

// On the 1280 by 1024 display the clock's drawing is 0.9 x 1024 pixels wide:
// its canvas radius is 460.8 pixels.
constexpr double kCanvasRadius = 460.8;

TEST_F(PinnedTimeTest, TheBuiltInFaceShowsTenPastEightAndAHalfMinute) {
  const auto second_hand_down = [](const window::testing::Capture& p) {
    return share_along(p, {180, 150, 380}, gold) > 0.9;
  };
  const auto picture = run_pinned({}, "program_builtin_10_08_30", second_hand_down);
  // Every hand is tinted in the colour option (#cc9933 by default).
  // Second hand: 30 s, straight down. Minute hand: 8.5 min, 51 degrees.
  // Hour hand: 10 h 8 min, 304 degrees.
  EXPECT_GT(share_along(picture, {180, 150, 380}, gold), 0.9);
  EXPECT_GT(share_along(picture, {51, 60, 330}, gold), 0.9);
  // The hour hand has a dark inlay along its middle.
  EXPECT_GT(share_along(picture, {304, 60, 200, 8}, gold), 0.9);
  // Between the hands the dial is dark (the second hand's tail reaches 86
  // pixels above the centre).
  for (double angle : {0.0, 90.0, 135.0, 250.0}) {
    EXPECT_GT(share_along(picture, {angle, 100, 300}, dark), 0.9) << angle;
  }
  for (const char* line : {"Resume: total ", "Startup: metadata parse took ", "Startup: total "}) {
    EXPECT_TRUE(contains(log_, line)) << line << "\n" << log_;
  }
}

TEST_F(PinnedTimeTest, SizeAndColourOverridesShowInThePicture) {
  const auto small_blue = [](const window::testing::Capture& p) {
    return share_along(p, {51, 60, 200}, blue) > 0.8;
  };
  const auto picture = run_pinned({"--size", "60", "--color", "#3399cc"}, "program_size_60_blue", small_blue);
  EXPECT_GT(share_along(picture, {51, 60, 200}, blue), 0.8);
  EXPECT_GT(share_along(picture, {180, 100, 200}, blue), 0.8);
  // At 60 % the whole clock lies within 0.6 / 0.9 of its usual radius.
  // (The badge stands further down.)
  EXPECT_GT(share_along(picture, {180, kCanvasRadius * 0.7, kCanvasRadius * 0.85}, dark), 0.95);
}

TEST_F(PinnedTimeTest, AFaceFileRuns) {
  const std::string face = std::string(TICKSTONE_SOURCE_DIR) + "/windows/tests/faces/bar.svg";
  const auto bar_down = [](const window::testing::Capture& p) { return share_along(p, {180, 60, 300}, red) > 0.9; };
  const auto picture = run_pinned({face}, "program_face_file", bar_down);
  EXPECT_GT(share_along(picture, {180, 60, 300}, red), 0.9);
  const Colour face_blue = colour(picture.at(picture.width / 2, picture.height / 2 - 300));
  EXPECT_NEAR(face_blue.r, 0x20, 8);
  EXPECT_NEAR(face_blue.g, 0x60, 8);
  EXPECT_NEAR(face_blue.b, 0xa0, 8);
}

// While nothing animates the clock ticks once a second, 5 ms after each
// wall-clock second begins. The window allows for a machine that is busy
// with other tests: every frame must land in the first half of its second
// (a tick paced from the start time instead would land anywhere), most of
// them within 100 ms, and show the second it lands in.
TEST_F(ProgramTest, WhileNothingAnimatesOneFrameIsDrawnPerSecond) {
  ProgramRun run(dir_, {}, {"TICKSTONE_LOG=info,tickstone_core::view=debug"});
  ASSERT_TRUE(wait_for_window(run, DefaultRootWindow(display_))) << run.log();
  std::this_thread::sleep_for(11s);
  press_key();
  ASSERT_EQ(run.wait(), 0);
  struct Frame {
    int64_t logged_ms;  // since 1970, UTC
    int shown_second;
  };
  std::vector<Frame> frames;
  static const std::regex shown(R"(tickstone_core::view: Time: \d\d:\d\d:(\d\d)$)");
  std::istringstream lines(run.log());
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, shown)) continue;
    if (const auto logged = testing::logged_time(line)) {
      frames.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(logged->time_since_epoch()).count(),
                        std::stoi(match[1])});
    }
  }
  // Start-up (the loading indicator, the full-size background) draws more
  // often; it is over well before the last five seconds of the run, which
  // hold five or six frames. Counting back from the last frame keeps a slow
  // start (a sanitizer build on a busy machine) out of the count.
  ASSERT_GE(frames.size(), 6u) << run.log();
  const int64_t last = frames.back().logged_ms;
  std::vector<int64_t> into_second;
  for (const Frame& frame : frames) {
    if (frame.logged_ms <= last - 5000) continue;
    const int64_t ms = frame.logged_ms % 1000;
    into_second.push_back(ms);
    // 4 rather than 5: the log's milliseconds are truncated, and the wall
    // clock may be slewed against the monotonic one that times the wait.
    EXPECT_GE(ms, 4) << frame.logged_ms;
    EXPECT_LT(ms, 500) << frame.logged_ms;
    EXPECT_EQ(frame.shown_second, frame.logged_ms / 1000 % 60) << frame.logged_ms;
  }
  std::cout << "frames in 5 s: " << into_second.size() << ", ms into their second:";
  for (int64_t ms : into_second) std::cout << " " << ms;
  std::cout << "\n";
  EXPECT_GE(into_second.size(), 5u);
  EXPECT_LE(into_second.size(), 6u);
  std::ranges::sort(into_second);
  EXPECT_LT(into_second[into_second.size() / 2], 100) << "the median frame";
}

// ---- Where the clock stands and when a new look shows.

// A face whose look changes every second: a red spot shown every other one.
fs::path blink_face(const fs::path& dir) {
  const fs::path face = dir / "blink.svg";
  std::ofstream(face) << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><metadata><tickstone>)svg"
                      << R"svg(<show id="spot" value="$second % 2 == 0"/></tickstone></metadata>)svg"
                      << R"svg(<rect width="100" height="100" fill="#0000ff"/>)svg"
                      << R"svg(<g id="spot"><rect x="10" y="10" width="30" height="30" fill="#ff0000"/></g></svg>)svg";
  return face;
}

// A 1023 x 341 drawing of grey and white stripes one unit wide, drawn at one pixel per unit on
// the 1280 x 1024 display (79.92 % of 1280 is 1023 pixels): the margins, 257
// and 683 pixels, are odd. On whole pixels, 128 to the left and 341 above,
// every stripe comes out as drawn; half a pixel off, linear sampling would
// blend each with its neighbours into grey.
TEST_F(ProgramTest, AClockWithOddMarginsShowsItsBackgroundPixelForPixel) {
  std::string stripes;
  for (int x = 1; x < 1023; x += 2) {
    stripes += R"(<rect x=")" + std::to_string(x) + R"(" width="1" height="341" fill="#ffffff"/>)";
  }
  const fs::path face = dir_ / "stripes.svg";
  std::ofstream(face) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="1023" height="341"><metadata>)"
                      << R"(<tickstone size="79.92"/></metadata><rect width="1023" height="341" fill="#808080"/>)"
                      << stripes << "</svg>";
  constexpr uint32_t kLeft = 128;
  constexpr uint32_t kTop = 341;
  // The pixels that differ from the drawing, on three rows across the clock,
  // and those just outside it on its four sides that differ from the
  // margin's colour (black).
  const auto misplaced = [&](const window::testing::Capture& picture) {
    int wrong = 0;
    for (uint32_t y : {kTop, kTop + 170, kTop + 340}) {
      for (uint32_t x = 0; x < 1023; ++x) {
        const uint32_t drawn = x % 2 == 1 ? 0xffffff : 0x808080;
        if (picture.at(kLeft + x, y) != drawn) ++wrong;
      }
    }
    for (const auto& [x, y] : {std::pair{kLeft - 1, kTop + 170}, {kLeft + 1023, kTop + 170}, {kLeft + 500, kTop - 1},
                              {kLeft + 500, kTop + 341}}) {
      if (picture.at(x, y) != 0x000000) ++wrong;
    }
    return wrong;
  };
  ProgramRun run(dir_, {face.string()});
  ASSERT_TRUE(wait_for_window(run, DefaultRootWindow(display_))) << run.log();
  // The full-size background follows the preview within a second or two.
  window::testing::Capture picture;
  for (const auto end = Clock::now() + 20s; Clock::now() < end && run.running();) {
    auto capture = window::testing::capture_window(display_, DefaultRootWindow(display_));
    if (capture) picture = std::move(*capture);
    if (capture && contains(run.log(), "Full size background ready") && misplaced(picture) == 0) break;
    std::this_thread::sleep_for(200ms);
  }
  std::cout << "screenshot: " << window::testing::save_png(picture, "program_odd_margins") << "\n";
  press_key();
  EXPECT_EQ(run.wait(), 0) << run.log();
  ASSERT_EQ(picture.width, 1280u);
  ASSERT_EQ(picture.height, 1024u);
  EXPECT_EQ(misplaced(picture), 0) << run.log();
}

// The shown part changes every second. Each new look is asked for at the
// tick just after its second begins and taken in as soon as its job has
// drawn it, a few tens of milliseconds later (it used to wait for the next
// tick: every look a second late). Each "New style drawn in" line gives the
// time since the look was asked for. A busy machine may hold one job up, so
// the middle of the delays is what is checked: a look taken in at the next
// tick puts it at a second.
TEST_F(ProgramTest, ANewLookIsShownInTheSecondItBelongsTo) {
  const fs::path face = blink_face(dir_);
  // The frames are logged too, so that a failure shows whether the frames
  // or the job stood still.
  ProgramRun run(dir_, {face.string()}, {"TICKSTONE_LOG=info,tickstone_core::view=debug"});
  ASSERT_TRUE(wait_for_window(run, DefaultRootWindow(display_))) << run.log();
  std::this_thread::sleep_for(7s);
  press_key();
  ASSERT_EQ(run.wait(), 0) << run.log();
  static const std::regex drawn(R"(New style drawn in ([0-9.]+)(ms|s)$)");
  std::vector<double> delays;
  std::istringstream lines(run.log());
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, drawn)) delays.push_back(std::stod(match[1]) * (match[2] == "s" ? 1000 : 1));
  }
  ASSERT_GE(delays.size(), 4u) << run.log();
  std::ranges::sort(delays);
  std::cout << "look delays (ms):";
  for (const double delay : delays) std::cout << " " << delay;
  std::cout << "\n";
  EXPECT_LT(delays[delays.size() / 2], 500) << run.log();
}

// A clock whose look changes every second, started again and again on a
// small and a large screen, keeps going after its first frames: a frame
// and a new look every second. (A redraw asked for as the loop was about to
// wait, with no deadline set, was once left waiting for input that a screen
// saver never gets: the clock stopped for good.)
TEST_F(ProgramTest, AClockWhoseLookChangesEverySecondKeepsGoingFromItsStart) {
  const fs::path face = blink_face(dir_);
  const auto count = [](const std::string& log, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = 0; (at = log.find(part, at)) != std::string::npos; at += part.size()) ++found;
    return found;
  };
  for (const auto& [width, height] : {std::pair{640u, 480u}, std::pair{1920u, 1080u}}) {
    const auto screen = testing::PrivateDisplay::start(width, height);
    for (int start = 1; start <= 6; ++start) {
      const std::string name = std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(start);
      SCOPED_TRACE(name);
      // A log of its own: the last run's log would say it is going already.
      const fs::path folder = dir_ / name;
      fs::create_directories(folder);
      ProgramRun run(folder, {face.string()}, {"TICKSTONE_LOG=info,tickstone_core::view=debug"});
      // Three seconds of ticks and two new looks after the first frame; a
      // stopped clock logs neither, however long it is given.
      const auto going = [&] {
        const std::string log = run.log();
        const std::size_t first = log.find("First frame rendered");
        if (first == std::string::npos) return false;
        const std::string after = log.substr(first);
        return count(after, "tickstone_core::view: Time: ") >= 3 && count(after, "New style drawn in ") >= 2;
      };
      const auto end = Clock::now() + 30s;
      while (run.running() && !going() && Clock::now() < end) std::this_thread::sleep_for(50ms);
      EXPECT_TRUE(going()) << run.log();
      run.terminate();
      EXPECT_EQ(run.wait(), 0);
    }
  }
}

}  // namespace
}  // namespace tickstone::windows
