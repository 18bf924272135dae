#include "tickstone/app/clock_factory.h"

#include "tickstone/renderer/message.h"

namespace tickstone::app {
namespace {

// The message page draws the same still picture whatever the time.
class MessagePage final : public view::ClockRenderer {
public:
  explicit MessagePage(std::unique_ptr<renderer::MessageRenderer> page) : page_(std::move(page)) {}
  void render(const view::ClockTime& /*time*/) override { page_->render(); }
  void resize(uint32_t width, uint32_t height) override { page_->resize(width, height); }
  std::optional<view::Instant> next_redraw() const override { return page_->next_redraw(); }

private:
  std::unique_ptr<renderer::MessageRenderer> page_;
};

class ProgramClockFactory final : public view::ClockFactory {
public:
  std::expected<std::unique_ptr<view::ClockPreparation>, view::ViewError> load_svg_clock(
      const view::FaceSource& face, std::shared_ptr<window::RenderWindow> /*window*/,
      const settings::OptionMap& /*options*/) override {
    switch (face.format) {
      case view::FaceFormat::Swf: return std::unexpected(view::ViewError::failed("SWF support requires the `swf` feature"));
      case view::FaceFormat::Lottie: return std::unexpected(view::ViewError::failed("Lottie format not yet implemented"));
      case view::FaceFormat::Svg: break;
    }
    // TODO: start the SVG clock renderer here once it is part of the clock library.
    return std::unexpected(view::ViewError::failed("The SVG clock renderer is not part of this build"));
  }

  std::expected<std::unique_ptr<view::ClockRenderer>, view::ViewError> create_message_renderer(
      std::shared_ptr<window::RenderWindow> window) override {
    auto page = renderer::MessageRenderer::create(std::move(window), renderer::no_gpu_message());
    if (!page) return std::unexpected(std::move(page).error());
    return std::make_unique<MessagePage>(std::move(*page));
  }
};

}  // namespace

std::shared_ptr<view::ClockFactory> make_clock_factory() { return std::make_shared<ProgramClockFactory>(); }

}  // namespace tickstone::app
