#pragma once

// The message page: drawn on the CPU and shown through the CPU presenter
// when no GPU adapter or window surface can be had. A black page with our
// logo in the upper middle and, centred below it, a title line and detail
// lines in the system's sans-serif font.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tickstone/renderer/clock_renderer.h"
#include "tickstone/view/face_source.h"
#include "tickstone/window/cpu_surface.h"
#include "tickstone/window/render_window.h"

namespace tickstone::renderer {

// The texts of the page: a title and detail lines.
struct NoGpuMessage {
  std::string_view title;
  std::vector<std::string_view> lines;
};

// The fixed text the view shows when there is no GPU.
[[nodiscard]] NoGpuMessage no_gpu_message();

// "&" to "&amp;", then "<" to "&lt;", then ">" to "&gt;"; quotes stay.
[[nodiscard]] std::string escape_xml(std::string_view text);

// The page's layout for a page of width by height pixels (32-bit floats).
struct MessageLayout {
  float logo_side = 0;    // L
  float logo_left = 0;    // (w - L) / 2
  float logo_top = 0;     // T
  float title_size = 0;   // g
  float x = 0;            // the horizontal centre
  float title_y = 0;      // the title's baseline Y
  float detail_size = 0;  // 0.7 g
};
[[nodiscard]] MessageLayout message_layout(uint32_t width, uint32_t height);

// The SVG text of the page's text block.
[[nodiscard]] std::string message_svg(uint32_t width, uint32_t height, const NoGpuMessage& message);

// The whole page as 0x00RRGGBB pixels, row by row; empty when no buffer of
// the size can be made. Failures to decode the logo or to lay out the text
// are logged at Warn and leave that part out.
[[nodiscard]] std::vector<uint32_t> draw_message_page(uint32_t width, uint32_t height, const NoGpuMessage& message);

class MessageRenderer final : public ClockRenderer {
public:
  // Fails with kind Failed: "Failed to create the drawing surface: {}".
  [[nodiscard]] static std::expected<std::unique_ptr<MessageRenderer>, view::ViewError> create(
      std::shared_ptr<window::RenderWindow> window, NoGpuMessage message);

  // Shows the page (the clock time is of no use to a still page).
  void render(formula::ClockTime time = {}) override;
  // Lays the page out again for a new size; 0 sides and the current size change nothing.
  void resize(uint32_t width, uint32_t height) override;
  // The page never animates.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> next_redraw() const override {
    return std::nullopt;
  }

  [[nodiscard]] const std::vector<uint32_t>& pixels() const { return pixels_; }
  [[nodiscard]] window::PixelSize size() const { return size_; }

private:
  MessageRenderer(window::CpuSurface surface, NoGpuMessage message)
      : surface_(std::move(surface)), message_(std::move(message)) {}

  std::vector<uint32_t> pixels_;
  window::CpuSurface surface_;
  NoGpuMessage message_;
  window::PixelSize size_;
};

}  // namespace tickstone::renderer
