#pragma once

// What the marker pass needs of the parsed drawing: its size and the boxes
// of nodes found by id, in drawing coordinates.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tickstone::metadata {

struct Box {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;
};

class MarkerDrawing {
public:
  // Parsed with the SVG parser's default settings and no system fonts. The
  // error is the parser's own text.
  [[nodiscard]] static std::expected<MarkerDrawing, std::string> parse(std::string_view svg);

  MarkerDrawing(MarkerDrawing&&) noexcept;
  MarkerDrawing& operator=(MarkerDrawing&&) noexcept;
  ~MarkerDrawing();

  [[nodiscard]] float width() const;
  [[nodiscard]] float height() const;
  // The box of the node with that id; none for a missing node or one
  // without extent. The error says why the rasteriser could not measure it.
  [[nodiscard]] std::expected<std::optional<Box>, std::string> box(std::string_view id) const;

private:
  struct Impl;
  explicit MarkerDrawing(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tickstone::metadata
