/*
 * Checks how the ending of a path picks the face format, what a face source holds when built from
 * a path or from SVG text, and how a view error prints. Detection gives back either a format or a
 * complete message for the user, so the failing cases compare the whole text. The source test also
 * reads the log, because each successful construction reports its format there.
 */
#include "tickstone/view/face_source.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "tickstone/log/log.h"

namespace tickstone::view {
namespace {

TEST(FaceFormat, ByEndingInAnyLetterCase) {
  struct Row {
    std::string_view path;
    FaceFormat format;
  };
  // The bare ".svg" counts as an ending here, whereas std::filesystem::path::extension() would
  // give an empty one for it.
  const Row rows[] = {
      {"face.svg", FaceFormat::Svg},          {"C:\\Faces\\ORL.SVG", FaceFormat::Svg},
      {"movie.swf", FaceFormat::Swf},         {"anim.json", FaceFormat::Lottie},
      {"anim.Lottie", FaceFormat::Lottie},    {".svg", FaceFormat::Svg},
      {"Zifferblatt-Ä.svg", FaceFormat::Svg},
  };
  for (const Row& row : rows) {
    auto format = face_format_from_path(row.path);
    ASSERT_TRUE(format) << row.path;
    EXPECT_EQ(*format, row.format) << row.path;
  }
}

TEST(FaceFormat, UnsupportedEndingNamesThePathUnchanged) {
  // Only the last ending counts, so "face.svg.bak" fails, and "svg" fails for want of a dot.
  for (std::string_view path : {"Face.PNG", "svg", "", "a.sv", "face.svg.bak"}) {
    auto format = face_format_from_path(path);
    ASSERT_FALSE(format) << path;
    EXPECT_EQ(format.error(), std::string("Unsupported file format: ") + std::string(path) +
                                  ". Supported: .svg, .swf, .json");
  }
}

TEST(FaceFormat, ExistingDirectoryWithoutEndingFails) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  EXPECT_FALSE(face_format_from_path(dir));
}

// The list compared at the end holds two lines in call order, so the rejected "x.gif" must log
// nothing at Info level.
TEST(FaceSource, FromPathAndFromSvgLogTheFormat) {
  tickstone::log::Capture capture;
  auto source = FaceSource::from_path("x.json");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->format, FaceFormat::Lottie);
  EXPECT_EQ(source->content, FaceContent(FacePath{"x.json"}));
  const FaceSource svg = FaceSource::from_svg("<svg/>");
  EXPECT_EQ(svg.format, FaceFormat::Svg);
  EXPECT_EQ(svg.content, FaceContent(FaceSvg{"<svg/>"}));
  EXPECT_FALSE(FaceSource::from_path("x.gif"));
  EXPECT_EQ(capture.messages("tickstone_core::view", tickstone::log::Level::Info),
            (std::vector<std::string>{"Detected format: Lottie JSON Animation",
                                      "Detected format: SVG Clock (metadata-driven)"}));
}

TEST(ViewError, DisplaysTheMessageAlone) {
  const ViewError error = ViewError::no_gpu("Failed to find adapter: none");
  EXPECT_EQ(error.kind, ViewErrorKind::NoGpu);
  EXPECT_EQ(error.to_string(), "Failed to find adapter: none");
  EXPECT_EQ(ViewError::failed("x").kind, ViewErrorKind::Failed);
}

}  // namespace
}  // namespace tickstone::view
