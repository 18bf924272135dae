/*
 * Copies a window's pixels out of the X server and writes such copies as PNG files through cairo.
 * Both steps share the 0x00RRGGBB layout of Capture, so saving needs no colour conversion.
 */
#include "x11_capture.h"

#include <cstdlib>
#include <filesystem>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

namespace tickstone::window::testing {

std::expected<Capture, std::string> capture_window(void* display_handle, uint64_t window) {
  auto* display = static_cast<Display*>(display_handle);
  // Sends the requests still buffered on this connection and waits until the server has handled
  // them. False keeps the queued events for whoever reads them next.
  XSync(display, False);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::unexpected(std::string("no attributes"));
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return std::unexpected(std::string("XGetImage failed"));
  Capture capture;
  capture.width = static_cast<uint32_t>(attributes.width);
  capture.height = static_cast<uint32_t>(attributes.height);
  capture.pixels.resize(size_t{capture.width} * capture.height);
  for (uint32_t y = 0; y < capture.height; ++y) {
    for (uint32_t x = 0; x < capture.width; ++x) {
      // XGetPixel deals with the image's byte order; the mask clears the top byte so that pixels
      // compare equal to plain RGB values. In a window 120 wide, (10, 40) lands at 40 * 120 + 10 =
      // 4810.
      capture.pixels[size_t{y} * capture.width + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return capture;
}

std::string save_png(const Capture& capture, const std::string& name) {
  const char* dir = std::getenv("TICKSTONE_SCREENSHOT_DIR");
  const std::filesystem::path folder = dir != nullptr ? std::filesystem::path(dir)
                                                      : std::filesystem::temp_directory_path();
  const std::string path = (folder / (name + ".png")).string();
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(capture.width), static_cast<int>(capture.height));
  cairo_surface_flush(surface);
  auto* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < capture.height; ++y) {
    // The stride counts bytes and may exceed four per pixel, so each row is found from it, not
    // from the width.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(stride) * y);
    for (uint32_t x = 0; x < capture.width; ++x) row[x] = capture.at(x, y);
  }
  // Cairo must be told of pixels written behind its back before it uses the surface again.
  cairo_surface_mark_dirty(surface);
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  return path;
}

}  // namespace tickstone::window::testing
