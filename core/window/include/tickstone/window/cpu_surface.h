#pragma once

// The CPU presenter: shows a buffer of 0x00RRGGBB pixels in a window without
// a GPU, through the SDL window surface.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tickstone/window/render_window.h"

namespace tickstone::window {

class CpuSurface {
public:
  // Fails when SDL cannot give the window a drawing surface.
  [[nodiscard]] static std::expected<CpuSurface, std::string> create(std::shared_ptr<RenderWindow> window);

  // Sides from 1 to 2147483647 pixels; the buffer becomes black.
  [[nodiscard]] std::expected<void, std::string> resize(uint32_t width, uint32_t height);

  // Width times height pixels, 0x00RRGGBB, rows from the top.
  [[nodiscard]] std::span<uint32_t> buffer() { return pixels_; }
  [[nodiscard]] uint32_t width() const { return width_; }
  [[nodiscard]] uint32_t height() const { return height_; }

  // Copies the buffer into the window (clipped to the window's current size).
  [[nodiscard]] std::expected<void, std::string> present();

private:
  explicit CpuSurface(std::shared_ptr<RenderWindow> window) : window_(std::move(window)) {}

  std::shared_ptr<RenderWindow> window_;
  std::vector<uint32_t> pixels_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace tickstone::window
