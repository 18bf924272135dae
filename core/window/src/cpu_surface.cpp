/*
 * Shows a pixel buffer held in main memory through SDL's window surface. The caller sets the size
 * with resize(), writes into the buffer and calls present(), which converts the overlapping part
 * to the window's own pixel format and updates the window. Failures come back as text, either
 * SDL's message or one about the size.
 */
#include "tickstone/window/cpu_surface.h"

#include <algorithm>
#include <limits>

#include <SDL.h>

namespace tickstone::window {

std::expected<CpuSurface, std::string> CpuSurface::create(std::shared_ptr<RenderWindow> window) {
  if (!window) return std::unexpected(std::string("no window"));
  // Asked for here only to learn early whether the window can have a surface; the pointer is not
  // kept.
  if (SDL_GetWindowSurface(window->sdl_window()) == nullptr) return std::unexpected(std::string(SDL_GetError()));
  return CpuSurface(std::move(window));
}

std::expected<void, std::string> CpuSurface::resize(uint32_t width, uint32_t height) {
  constexpr uint32_t kMaxSide = std::numeric_limits<int32_t>::max();
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return std::unexpected(std::string("The surface size must be 1 to 2147483647 pixels per side"));
  }
  // The product needs 64 bits: 65536 by 65536 is 4294967296, which would wrap to 0 in 32.
  const uint64_t count = uint64_t{width} * height;
  if (count > pixels_.max_size()) return std::unexpected(std::string("The surface is too large"));
  try {
    pixels_.assign(static_cast<size_t>(count), 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("The surface is too large"));
  } catch (const std::length_error&) {
    return std::unexpected(std::string("The surface is too large"));
  }
  // Stored only once the buffer has its new length, so a refused size leaves the old sides in
  // place.
  width_ = width;
  height_ = height;
  return {};
}

std::expected<void, std::string> CpuSurface::present() {
  SDL_Window* window = window_->sdl_window();
  // The window surface is remade by SDL after the window changed size, so it
  // is asked for on every frame.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return std::unexpected(std::string(SDL_GetError()));
  // The smaller side wins: an 800 pixel wide buffer in a 640 pixel wide window shows its left 640
  // columns. Before the first resize() both sides are 0 and the copy is skipped.
  const int width = std::min(surface->w, static_cast<int>(std::min<uint32_t>(width_, INT32_MAX)));
  const int height = std::min(surface->h, static_cast<int>(std::min<uint32_t>(height_, INT32_MAX)));
  if (width > 0 && height > 0) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return std::unexpected(std::string(SDL_GetError()));
    const int result = SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_XRGB8888, pixels_.data(),
                                         static_cast<int>(width_ * 4), surface->format->format, surface->pixels,
                                         surface->pitch);
    // Unlocked before the result is looked at, so a failed conversion does not leave the surface
    // locked.
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (result != 0) return std::unexpected(std::string(SDL_GetError()));
  }
  if (SDL_UpdateWindowSurface(window) != 0) return std::unexpected(std::string(SDL_GetError()));
  return {};
}

}  // namespace tickstone::window
