#include "tickstone/clock/element_renderer.h"

#include <exception>

#include "numbers.h"
#include "tickstone/clock/glyph.h"

namespace tickstone::clock {

Now system_now() {
  return [] { return Clock::now(); };
}

GlyphSetCache::Lock::Lock(GlyphSetCache& cache)
    : cache_(cache), lock_(cache.mutex_), exceptions_(std::uncaught_exceptions()) {}

GlyphSetCache::Lock::~Lock() {
  // Left by an exception: what the builder was doing may be half done.
  if (std::uncaught_exceptions() > exceptions_) cache_.poisoned_ = true;
}

std::expected<std::unique_ptr<GlyphSetCache::Lock>, std::string> GlyphSetCache::lock() {
  auto lock = std::make_unique<Lock>(*this);
  if (poisoned_) return std::unexpected(std::string("Glyph set cache is poisoned"));
  return lock;
}

bool upload_element_renderers(ElementRenderers& renderers, UploadContext& context) {
  for (auto& renderer : renderers) {
    // Those already done are passed over at once in the next step.
    if (context.allowance == 0 || !renderer->upload(context)) return false;
  }
  return true;
}

std::string numbered_id(std::string_view prefix, uint32_t digit) {
  std::string id(prefix);
  id += '_';
  id += std::to_string(digit);
  return id;
}

uint32_t count_numbered_ids(const svg::RenderTree& tree, std::string_view prefix) {
  uint32_t count = 0;
  while (count < 10 && tree.contains(numbered_id(prefix, count))) ++count;
  return std::max(count, 1u);
}

uint32_t to_index(float value) { return saturate_u32(value); }

}  // namespace tickstone::clock
