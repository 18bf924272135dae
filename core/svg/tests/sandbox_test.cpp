// The seam between the program and librsvg, with real hostile drawings: each
// fails its own request with a message that says what happened, and the next
// request works.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../src/sandbox.h"
#include "linux/proc_text.h"
#include "tickstone/svg/raster.h"

namespace tickstone::svg {
namespace {

using namespace std::chrono_literals;
using testing::AnyOf;
using testing::StartsWith;
using Clock = std::chrono::steady_clock;

const std::string kOpen = "<svg xmlns='http://www.w3.org/2000/svg' ";
const std::string kSquare = kOpen + "width='10' height='10'><rect width='10' height='10' fill='#f00'/></svg>";

// librsvg 2.54 panics ("assertion failed: h >= 0.0") when it lays out this
// text, as it does to measure or draw the group for a moving part or a
// marker.
const std::string kPanic = kOpen +
                           "width='100' height='100'><rect width='100' height='100' fill='#224'/>"
                           "<g id='hand'><text x='50' y='50' font-size='1e9'>8</text></g></svg>";

// librsvg never finishes this.
const std::string kRunaway = kOpen +
                             "width='100' height='100'><filter id='t'>"
                             "<feTurbulence baseFrequency='0.05' numOctaves='1000000000'/></filter>"
                             "<rect width='100' height='100' filter='url(#t)'/></svg>";

// Each of the 400 results is a canvas of its own, kept until the filter ends:
// 7.4 GB at 2160 × 2160.
std::string memory_bomb() {
  std::string primitives;
  for (int i = 0; i < 400; ++i) primitives += "<feFlood flood-color='#800' result='r" + std::to_string(i) + "'/>";
  return kOpen + "width='100' height='100'><filter id='f' x='0' y='0' width='1' height='1'>" + primitives +
         "</filter><g id='bomb'><rect width='100' height='100' filter='url(#f)'/></g></svg>";
}

void expect_rasteriser_works() {
  auto pixels = render_svg(kSquare, 10, 10);
  ASSERT_TRUE(pixels.has_value()) << pixels.error();
  EXPECT_EQ(pixels->pixel(5, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

TEST(Sandbox, APanicInLibrsvgFailsItsRequestAndTheNextOneWorks) {
  auto tree = parse_svg(kPanic);
  ASSERT_TRUE(tree.has_value()) << tree.error();
  // Another drawing held by the same rasteriser.
  auto neighbour = parse_svg(kSquare);
  ASSERT_TRUE(neighbour.has_value()) << neighbour.error();

  const auto box = tree->measure("hand");
  ASSERT_FALSE(box.has_value());
  EXPECT_THAT(box.error(), StartsWith("The rasteriser crashed (signal 6, SIGABRT): thread '<unnamed>' panicked at "
                                      "'assertion failed: h >= 0.0'"));
  EXPECT_EQ(tree->bounding_box("hand"), std::nullopt);
  // Drawings held by the crashed rasteriser went with it.
  const auto lost = neighbour->measure(std::nullopt);
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error(), "The drawing was lost with its rasteriser: " + box.error());
  expect_rasteriser_works();

  auto again = parse_svg(kPanic);
  ASSERT_TRUE(again.has_value()) << again.error();
  const auto part = render_element(*again, "hand", 100, 100);
  ASSERT_FALSE(part.has_value());
  EXPECT_THAT(part.error(), StartsWith("Element 'hand' could not be drawn: The rasteriser crashed (signal 6, SIGABRT)"));
  expect_rasteriser_works();
}

TEST(Sandbox, ARunawayIsStoppedAtTheDeadline) {
  const auto started = Clock::now();
  const auto result = render_svg(kRunaway, 100, 100);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Failed to render SVG: Rasterising took longer than 10 s and was stopped");
  EXPECT_LT(Clock::now() - started, 60s);
  expect_rasteriser_works();
}

TEST(Sandbox, AMemoryBombIsStoppedByTheLimit) {
  const RenderTree tree = parse_svg(memory_bomb()).value();
  // A deadline long enough for a slow, busy machine to reach the limit first.
  const auto result = render_element(tree, "bomb", 2160, 2160, 300s);
  ASSERT_FALSE(result.has_value());
  // librsvg gives up when an allocation fails under the address-space limit;
  // under AddressSanitizer, whose limit is on resident memory, the child is
  // ended instead.
  EXPECT_THAT(result.error(),
              AnyOf("Failed to render SVG: rendering error: NoMemory (the rasteriser's memory limit is 2048 MiB)",
                    StartsWith("Element 'bomb' could not be drawn: The rasteriser ran out of memory (limit 2048 "
                               "MiB): ")));
  expect_rasteriser_works();
}

TEST(Sandbox, SeveralThreadsRasteriseAtOnce) {
  const std::string face = kOpen +
                           "width='100' height='100'><circle cx='50' cy='50' r='40' fill='#0a0'/>"
                           "<g id='hand'><rect x='45' y='10' width='10' height='40' fill='#00f'/></g></svg>";
  const PixelBuffer whole = render_svg(face, 200, 200).value();
  const RenderTree tree = parse_svg(face).value();
  const PixelBuffer hand = render_element(tree, "hand", 200, 200).value();
  std::vector<std::thread> threads;
  std::vector<int> matches(6, 0);
  for (std::size_t t = 0; t < matches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        auto drawn = render_svg(face, 200, 200);
        auto own_tree = parse_svg(face);
        if (!drawn || !own_tree) continue;
        auto part = render_element(*own_tree, "hand", 200, 200);
        if (part && std::ranges::equal(drawn->data(), whole.data()) && std::ranges::equal(part->data(), hand.data())) {
          ++matches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < matches.size(); ++t) EXPECT_EQ(matches[t], 5) << "thread " << t;
}

TEST(Sandbox, StoppingEndsARequestInFlightAndRefusesLaterOnes) {
  // A sandbox of the test's own: stopping the program's would end it for
  // every later test of this process.
  detail::Sandbox sandbox(false);
  detail::Writer request;
  detail::RenderSvgRequest{kRunaway, 100, 100}.encode(request);
  const auto ignore = [](detail::Source&) { return true; };
  std::expected<void, detail::CallFailure> in_flight;
  Clock::time_point ended;
  std::thread runaway([&] {
    in_flight = sandbox.call(nullptr, request, ignore);
    ended = Clock::now();
  });
  std::this_thread::sleep_for(500ms);
  const auto stopped = Clock::now();
  sandbox.stop();
  runaway.join();
  ASSERT_FALSE(in_flight.has_value());
  EXPECT_EQ(in_flight.error().message, "Rasterising was stopped because the program is ending");
  EXPECT_LT(ended - stopped, 5s) << "the request ended long after the stop";

  const auto later = sandbox.call(nullptr, request, ignore);
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().message, "Rasterising was stopped because the program is ending");
}

// The runaway as a part, with a quick part beside it in the same drawing.
const std::string kRunawayPart = kOpen +
                                 "width='100' height='100'><filter id='t'>"
                                 "<feTurbulence baseFrequency='0.05' numOctaves='1000000000'/></filter>"
                                 "<g id='runaway'><rect width='100' height='100' filter='url(#t)'/></g>"
                                 "<g id='quick'><rect width='10' height='10' fill='#f00'/></g></svg>";

TEST(Sandbox, ADeadlineCoversTheWaitForABusyChild) {
  // Both parts live in one child, which the runaway holds for 3 s: the
  // quick part's half second runs out while it waits for that child.
  const RenderTree tree = parse_svg(kRunawayPart).value();
  std::thread runaway([&] { (void)render_element(tree, "runaway", 100, 100, 3s); });
  std::this_thread::sleep_for(300ms);
  const auto asked = Clock::now();
  const auto quick = render_element(tree, "quick", 100, 100, 500ms);
  const auto waited = Clock::now() - asked;
  runaway.join();
  ASSERT_FALSE(quick.has_value());
  EXPECT_EQ(quick.error(),
            "Element 'quick' could not be drawn: Rasterising did not start within 0.5 s: the rasteriser was busy with "
            "other drawings");
  // The runaway held the child for 2.7 s more.
  EXPECT_LT(waited, 2s);
  expect_rasteriser_works();
}

std::string state_of(std::uint32_t pid) {
  const std::string text = platform::testing::read_proc_text("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t name_end = text.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= text.size() ? "gone" : text.substr(name_end + 2, 1);
}

TEST(Sandbox, AChildKilledFromOutsideIsNamedSo) {
  detail::Sandbox sandbox(false);
  detail::Writer request;
  detail::RenderSvgRequest{kRunaway, 100, 100}.encode(request);
  std::expected<void, detail::CallFailure> in_flight;
  std::thread runaway([&] { in_flight = sandbox.call(nullptr, request, [](detail::Source&) { return true; }); });
  std::this_thread::sleep_for(500ms);
  const std::vector<std::uint32_t> children = sandbox.child_ids();
  ASSERT_EQ(children.size(), 1u);
  // As the kernel's out-of-memory killer or `kill -9` would.
  ASSERT_EQ(::kill(static_cast<pid_t>(children[0]), SIGKILL), 0);
  runaway.join();
  ASSERT_FALSE(in_flight.has_value());
  EXPECT_EQ(in_flight.error().message, "The rasteriser was killed from outside (signal 9, SIGKILL)");
}

TEST(Sandbox, AnIdleChildKilledFromOutsideIsReapedAndLetGoAtOnce) {
  detail::Sandbox sandbox(false);
  detail::Writer parse;
  detail::ParseRequest{kSquare}.encode(parse);
  detail::TreeRef tree;
  detail::ParseReply parsed;
  ASSERT_TRUE(sandbox
                  .call(
                      nullptr, parse,
                      [&](detail::Source& in) { return detail::ParseReply::decode(in, parsed, kSquare.size()); },
                      &tree)
                  .has_value());
  tree.tree = parsed.tree;
  const std::vector<std::uint32_t> children = sandbox.child_ids();
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(::kill(static_cast<pid_t>(children[0]), SIGKILL), 0);
  // Reaped (no zombie is left) and let go, without a request to notice it.
  const auto deadline = Clock::now() + 30s;
  while ((state_of(children[0]) != "gone" || !sandbox.child_ids().empty()) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(state_of(children[0]), "gone");
  EXPECT_TRUE(sandbox.child_ids().empty());
  detail::Writer box;
  detail::BoxRequest{tree.tree, std::nullopt}.encode(box);
  const auto lost = sandbox.call(&tree, box, [](detail::Source&) { return true; });
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().message,
            "The drawing was lost with its rasteriser: The rasteriser was killed from outside (signal 9, SIGKILL)");
  // The next drawing gets a fresh child.
  detail::ParseReply again;
  EXPECT_TRUE(sandbox
                  .call(nullptr, parse,
                        [&](detail::Source& in) { return detail::ParseReply::decode(in, again, kSquare.size()); })
                  .has_value());
}

// ---- Children stopped before their program, killed while idle, retired.

// While set, every child forked in this process stops itself before it
// reaches its program, as a SIGSTOP from outside in that moment would.
std::atomic<bool> stop_forked_children = false;

class ForkedChildrenStop {
public:
  ForkedChildrenStop() {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, [] {
                                     if (stop_forked_children) ::raise(SIGSTOP);
                                   }) == 0;
    EXPECT_TRUE(registered);
    stop_forked_children = true;
  }
  ~ForkedChildrenStop() { stop_forked_children = false; }
  ForkedChildrenStop(const ForkedChildrenStop&) = delete;
  ForkedChildrenStop& operator=(const ForkedChildrenStop&) = delete;
};

// The children of this process in the given state ('T' stopped).
std::vector<pid_t> children_in_state(char state) {
  std::vector<pid_t> found;
  for (const pid_t child : platform::testing::this_process_children()) {
    if (state_of(static_cast<std::uint32_t>(child)) == std::string(1, state)) found.push_back(child);
  }
  return found;
}

// Runs `work` on a thread of its own and waits at most `limit` for it. Past
// that the stopped children are killed, which frees a start they hold, so
// that a hang fails the test instead of holding the suite.
bool finishes_within(const std::function<void()>& work, Clock::duration limit) {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    work();
    done = true;
  });
  for (const auto end = Clock::now() + limit; !done && Clock::now() < end;) std::this_thread::sleep_for(10ms);
  const bool in_time = done;
  while (!done) {
    for (const pid_t child : children_in_state('T')) ::kill(child, SIGKILL);
    std::this_thread::sleep_for(10ms);
  }
  worker.join();
  return in_time;
}

// Parses `svg` in the sandbox by `deadline`, binding `tree` to it when given.
std::expected<void, detail::CallFailure> parse_in(detail::Sandbox& sandbox, const std::string& svg,
                                                  const Deadline& deadline, detail::TreeRef* tree = nullptr) {
  detail::Writer request;
  detail::ParseRequest{svg}.encode(request);
  detail::ParseReply parsed;
  auto done = sandbox.call(
      nullptr, request, [&](detail::Source& in) { return detail::ParseReply::decode(in, parsed, svg.size()); }, tree,
      deadline);
  if (done && tree != nullptr) tree->tree = parsed.tree;
  return done;
}

std::string failure_of(const std::expected<void, detail::CallFailure>& result) {
  return result ? "(no failure)" : result.error().message;
}

TEST(Sandbox, AChildStoppedBeforeItsProgramHoldsNeitherARequestNorTheStop) {
  detail::Sandbox sandbox(false);
  const ForkedChildrenStop stop;
  // A request that may start a child starts it itself, and gives up on it
  // at the start deadline; one in a hurry waits for a start in the
  // background, which is still held.
  std::expected<void, detail::CallFailure> patient;
  std::expected<void, detail::CallFailure> hurried;
  ASSERT_TRUE(finishes_within(
      [&] {
        patient = parse_in(sandbox, kSquare, kRasterDeadline);
        hurried = parse_in(sandbox, kSquare, kNumberPartDeadline);
      },
      60s));
  EXPECT_EQ(failure_of(patient),
            "The rasteriser could not be started: The child did not reach its program within 1 s and was killed");
  EXPECT_EQ(failure_of(hurried), "Rasterising did not start within 0.25 s: the rasteriser was still starting");
  // The start in the background ends at its deadline too, and so does the stop.
  ASSERT_TRUE(finishes_within([&] { sandbox.stop(); }, 30s)) << "the stop waited for a stopped child";
  EXPECT_TRUE(children_in_state('T').empty());
}

TEST(Sandbox, ARequestInAHurrySaysTheChildItWaitedForWasKilledWhileIdle) {
  detail::Sandbox sandbox(false);
  ASSERT_TRUE(parse_in(sandbox, kSquare, kRasterDeadline).has_value());
  const std::vector<std::uint32_t> children = sandbox.child_ids();
  ASSERT_EQ(children.size(), 1u);
  ASSERT_EQ(::kill(static_cast<pid_t>(children[0]), SIGKILL), 0);
  for (const auto deadline = Clock::now() + 30s; !sandbox.child_ids().empty() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(sandbox.child_ids().empty()) << "the killed child was not let go";
  // Its replacement stops before its program, so it is still starting when
  // the request's deadline passes.
  const ForkedChildrenStop stop;
  std::expected<void, detail::CallFailure> hurried;
  ASSERT_TRUE(finishes_within([&] { hurried = parse_in(sandbox, kSquare, kNumberPartDeadline); }, 60s));
  EXPECT_EQ(failure_of(hurried),
            "Rasterising did not start within 0.25 s: the rasteriser was being replaced: The rasteriser was killed "
            "from outside (signal 9, SIGKILL)");
  ASSERT_TRUE(finishes_within([&] { sandbox.stop(); }, 30s)) << "the stop waited for a stopped child";
}

// The processor time a child of ours has used, from /proc/<pid>/stat.
Clock::duration cpu_of(std::uint32_t pid) {
  const std::string text = platform::testing::read_proc_text("/proc/" + std::to_string(pid) + "/stat").value_or("");
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  long long ticks = 0;
  // utime and stime are fields 14 and 15; the state, after the name, is 3.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stoll(field);
  }
  return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// A turbulence that takes tens of milliseconds of processor time to draw at
// 100 × 100.
const std::string kBusyWork = kOpen +
                              "width='100' height='100'><filter id='t'>"
                              "<feTurbulence baseFrequency='0.05' numOctaves='8'/></filter>"
                              "<g id='work'><rect width='100' height='100' filter='url(#t)'/></g></svg>";

TEST(Sandbox, AChildRetiredAtHalfItsProcessorTimeIsReplacedInTheBackgroundForARequestInAHurry) {
  // Children of 2 s, retired after 1 s.
  detail::Sandbox sandbox(false, 2s);
  detail::TreeRef tree;
  ASSERT_TRUE(parse_in(sandbox, kBusyWork, kRasterDeadline, &tree).has_value());
  const std::vector<std::uint32_t> children = sandbox.child_ids();
  ASSERT_EQ(children.size(), 1u);
  // Requests for a drawing the child holds never retire it: they spend its
  // time up to past the half.
  detail::Writer draw;
  detail::ElementRequest{detail::Request::Element, tree.tree, "work", 100, 100}.encode(draw);
  for (const auto deadline = Clock::now() + 120s; cpu_of(children[0]) < 1200ms && Clock::now() < deadline;) {
    detail::PictureReply reply;
    const auto drawn = sandbox.call(&tree, draw, [&](detail::Source& in) {
      return detail::PictureReply::decode(in, reply, {100, 100});
    });
    ASSERT_TRUE(drawn.has_value()) << drawn.error().message;
  }
  ASSERT_GE(cpu_of(children[0]), 1200ms);
  sandbox.release(tree);
  // The child is retired before the next request; its replacement stops
  // before its program, which a start on the request's own thread would wait
  // for up to the start deadline, four times the request's.
  const ForkedChildrenStop stop;
  std::expected<void, detail::CallFailure> hurried;
  ASSERT_TRUE(finishes_within([&] { hurried = parse_in(sandbox, kSquare, kNumberPartDeadline); }, 60s));
  EXPECT_EQ(failure_of(hurried),
            "Rasterising did not start within 0.25 s: the rasteriser was being replaced: The rasteriser had used half "
            "its processor time limit (2 s)");
  for (const auto deadline = Clock::now() + 30s; state_of(children[0]) != "gone" && Clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(state_of(children[0]), "gone") << "the retired child still runs";
  ASSERT_TRUE(finishes_within([&] { sandbox.stop(); }, 30s)) << "the stop waited for a stopped child";
}

TEST(Sandbox, AnIdLongerThanSixtyFourKibibytesIsDrawn) {
  const std::string id(70 << 10, 'x');
  const std::string face = kOpen + "width='10' height='10'><g id='" + id +
                           "'><rect width='10' height='10' fill='#f00'/></g></svg>";
  auto tree = parse_svg(face);
  ASSERT_TRUE(tree.has_value()) << tree.error();
  EXPECT_TRUE(tree->contains(id));
  EXPECT_EQ(tree->bounding_box(id), (Rect{0, 0, 10, 10}));
  auto ink = render_element_ink(*tree, id, 10, 10);
  ASSERT_TRUE(ink.has_value()) << ink.error();
  EXPECT_EQ(ink->pixels.pixel(5, 5), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  auto glyph = render_glyph(*tree, id, 2);
  ASSERT_TRUE(glyph.has_value()) << glyph.error();
  EXPECT_EQ(glyph->pixmap.width(), 20u);
}

}  // namespace
}  // namespace tickstone::svg
