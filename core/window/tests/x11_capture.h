#pragma once

// Test support: reads what an X11 window shows (as 0x00RRGGBB pixels) and
// saves pictures as PNG files for people to look at.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace tickstone::window::testing {

struct Capture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows from the top

  [[nodiscard]] uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// Waits for the X server to finish drawing, then reads the window.
[[nodiscard]] std::expected<Capture, std::string> capture_window(void* display, uint64_t window);

// Writes the capture as PNG into $TICKSTONE_SCREENSHOT_DIR (or the system's
// temporary directory) and returns the path.
std::string save_png(const Capture& capture, const std::string& name);

}  // namespace tickstone::window::testing
