#pragma once

// Test doubles for the view's seam: a renderer that records its calls, a
// preparation that answers what the test says, a factory that hands them
// out, and clocks that move only when the test moves them.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tickstone/view/clock_renderer.h"
#include "tickstone/view/pacing.h"
#include "tickstone/window/render_window.h"

namespace tickstone::view::testing {

struct RendererLog {
  std::vector<ClockTime> frames;
  std::vector<window::PixelSize> resizes;
  std::optional<Instant> next_redraw;
  std::optional<Instant> next_check;
  // The steps of work done between frames.
  int advances = 0;
  // Runs in every render: a test's way to make a frame take time.
  std::function<void()> while_rendering;
};

class FakeRenderer final : public ClockRenderer {
public:
  explicit FakeRenderer(std::shared_ptr<RendererLog> log) : log_(std::move(log)) {}
  void render(const ClockTime& time) override {
    log_->frames.push_back(time);
    if (log_->while_rendering) log_->while_rendering();
  }
  void resize(uint32_t width, uint32_t height) override { log_->resizes.push_back({width, height}); }
  std::optional<Instant> next_redraw() const override { return log_->next_redraw; }
  std::optional<Instant> next_check() const override { return log_->next_check; }
  void advance() override { ++log_->advances; }

private:
  std::shared_ptr<RendererLog> log_;
};

// Answers each poll with the next queued answer; "still preparing" when none is left.
class FakePreparation final : public ClockPreparation {
public:
  explicit FakePreparation(std::shared_ptr<std::deque<PreparationPoll>> answers, Instant loading_frame = {})
      : answers_(std::move(answers)), loading_frame_(loading_frame) {}
  PreparationPoll poll() override {
    ++polls;
    if (answers_->empty()) return StillPreparing{};
    PreparationPoll answer = std::move(answers_->front());
    answers_->pop_front();
    return answer;
  }
  Instant next_loading_frame(Instant now) const override {
    return loading_frame_ == Instant{} ? now : loading_frame_;
  }
  int polls = 0;

private:
  std::shared_ptr<std::deque<PreparationPoll>> answers_;
  Instant loading_frame_;
};

class FakeFactory final : public ClockFactory {
public:
  std::expected<std::unique_ptr<ClockPreparation>, ViewError> load_svg_clock(
      const FaceSource& /*face*/, std::shared_ptr<window::RenderWindow> /*window*/,
      const settings::OptionMap& options) override {
    ++clock_starts;
    seen_options = options;
    if (start_error) return std::unexpected(*start_error);
    return std::make_unique<FakePreparation>(answers, loading_frame);
  }
  std::expected<std::unique_ptr<ClockRenderer>, ViewError> create_message_renderer(
      std::shared_ptr<window::RenderWindow> /*window*/) override {
    ++message_pages;
    if (message_error) return std::unexpected(*message_error);
    return std::make_unique<FakeRenderer>(message_log);
  }

  // A preparation whose next poll hands over a renderer writing into `log`.
  void ready_after(int still_polls, std::shared_ptr<RendererLog> log) {
    for (int i = 0; i < still_polls; ++i) answers->push_back(StillPreparing{});
    answers->push_back(PreparationReady{std::make_unique<FakeRenderer>(std::move(log))});
  }

  std::optional<ViewError> start_error;
  std::optional<ViewError> message_error;
  std::shared_ptr<std::deque<PreparationPoll>> answers = std::make_shared<std::deque<PreparationPoll>>();
  std::shared_ptr<RendererLog> message_log = std::make_shared<RendererLog>();
  Instant loading_frame{};
  settings::OptionMap seen_options;
  int clock_starts = 0;
  int message_pages = 0;
};

// Monotonic and wall clocks that move together, and a local time of day
// derived from the wall clock in UTC.
struct FakeClocks {
  Instant monotonic = Instant{} + std::chrono::hours(1);
  std::chrono::system_clock::time_point wall{};

  void advance(std::chrono::nanoseconds by) {
    monotonic += by;
    wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  }

  ViewClocks clocks() {
    return ViewClocks{
        .monotonic = [this] { return monotonic; },
        .wall = [this] { return wall; },
        .local =
            [this] {
              const auto since = wall.time_since_epoch();
              const auto secs = std::chrono::floor<std::chrono::seconds>(since);
              return LocalTimeOfDay{static_cast<uint32_t>(secs.count() % 86400),
                                    static_cast<uint64_t>(std::chrono::nanoseconds(since - secs).count())};
            },
    };
  }
};

}  // namespace tickstone::view::testing
