#include "tickstone/view/face_source.h"

#include <string>

#include <spdlog/fmt/fmt.h>

#include "tickstone/log/log.h"
#include "tickstone/text.h"

namespace tickstone::view {
namespace {

const tickstone::log::Target kLog("tickstone_core::view");

}  // namespace

std::expected<FaceFormat, std::string> face_format_from_path(std::string_view path) {
  // The endings are ASCII, and no character outside ASCII lower-cases to one
  // of their letters, so folding ASCII letters alone decides exactly as a
  // full Unicode lower-casing would.
  const std::string lower = ascii_lower(path);
  const std::string_view text = lower;
  if (text.ends_with(".svg")) return FaceFormat::Svg;
  if (text.ends_with(".swf")) return FaceFormat::Swf;
  if (text.ends_with(".json") || text.ends_with(".lottie")) return FaceFormat::Lottie;
  return std::unexpected(fmt::format("Unsupported file format: {}. Supported: .svg, .swf, .json", path));
}

std::string_view display_text(FaceFormat format) {
  switch (format) {
    case FaceFormat::Svg: return "SVG Clock (metadata-driven)";
    case FaceFormat::Swf: return "Flash SWF Animation (Ruffle)";
    case FaceFormat::Lottie: return "Lottie JSON Animation";
  }
  return "";
}

std::expected<FaceSource, std::string> FaceSource::from_path(std::string_view path) {
  auto format = face_format_from_path(path);
  if (!format) return std::unexpected(std::move(format).error());
  kLog.info("Detected format: {}", display_text(*format));
  return FaceSource{FacePath{std::string(path)}, *format};
}

FaceSource FaceSource::from_svg(std::string svg) {
  kLog.info("Detected format: {}", display_text(FaceFormat::Svg));
  return FaceSource{FaceSvg{std::move(svg)}, FaceFormat::Svg};
}

}  // namespace tickstone::view
