/*
 * Prepares the badge from the window size and the pixel height, keeps it pending, and installs it
 * whole on the device at upload; with nothing pending, upload reports done.
 */
#include "tickstone/clock/badge.h"

namespace tickstone::clock {

std::expected<void, std::string> BadgeElement::prepare(const ElementContext& context) {
  auto badge = renderer::prepare_badge(context.window_size, context.pixel_size.height);
  if (!badge) return std::unexpected(badge.error());
  pending_ = std::move(*badge);
  return {};
}

// A few kilobytes: written at once.
bool BadgeElement::upload(UploadContext& context) {
  if (!pending_) return true;
  badge_.install(context.device, context.queue, *pending_);
  pending_.reset();
  return true;
}

}  // namespace tickstone::clock
