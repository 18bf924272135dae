// The seam between the program and librsvg, with real hostile drawings: each
// fails its own request with a message that says what happened, and the next
// request works.

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../src/sandbox.h"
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
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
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
