#pragma once

// What face the application shows (FaceSource) and why a view for it could
// not be made (ViewError).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace tickstone::view {

enum class FaceFormat : uint8_t { Svg, Swf, Lottie };

// The kind of face a path names, by its ending (case-insensitive): ".svg",
// ".swf", ".json" or ".lottie". The error names the path unchanged.
[[nodiscard]] std::expected<FaceFormat, std::string> face_format_from_path(std::string_view path);

// The text of the "Detected format: {}" record.
[[nodiscard]] std::string_view display_text(FaceFormat format);

struct FacePath {
  std::string path;
  friend bool operator==(const FacePath&, const FacePath&) = default;
};
struct FaceSvg {
  std::string svg;
  friend bool operator==(const FaceSvg&, const FaceSvg&) = default;
};
using FaceContent = std::variant<FacePath, FaceSvg>;

struct FaceSource {
  FaceContent content;
  FaceFormat format = FaceFormat::Svg;

  // Both log "Detected format: {}" at Info under "tickstone_core::view".
  [[nodiscard]] static std::expected<FaceSource, std::string> from_path(std::string_view path);
  [[nodiscard]] static FaceSource from_svg(std::string svg);
};

enum class ViewErrorKind : uint8_t {
  NoGpu,   // no adapter or no window surface: show the message page
  Failed,  // anything else: the run ends
};

struct ViewError {
  ViewErrorKind kind = ViewErrorKind::Failed;
  std::string message;

  [[nodiscard]] static ViewError no_gpu(std::string message) { return {ViewErrorKind::NoGpu, std::move(message)}; }
  [[nodiscard]] static ViewError failed(std::string message) { return {ViewErrorKind::Failed, std::move(message)}; }

  // The display form is the message alone.
  [[nodiscard]] const std::string& to_string() const { return message; }

  friend bool operator==(const ViewError&, const ViewError&) = default;
};

}  // namespace tickstone::view
