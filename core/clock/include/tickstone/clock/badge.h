#pragma once

// The wordmark badge as the last element renderer of every list.

#include <optional>

#include "tickstone/clock/element_renderer.h"
#include "tickstone/renderer/badge.h"

namespace tickstone::clock {

class BadgeElement final : public ElementRenderer {
public:
  // Fails with "Badge does not load: {}" or "Badge has no size".
  [[nodiscard]] std::expected<void, std::string> prepare(const ElementContext& context) override;
  bool upload(UploadContext& context) override;
  void update(const gpu::Queue&, const ClockTime&) override {}
  void render(const gpu::RenderPassEncoder& pass, const ClockTime&) const override { badge_.render(pass); }

private:
  std::optional<renderer::PreparedBadge> pending_;
  renderer::BadgeRenderer badge_;
};

}  // namespace tickstone::clock
