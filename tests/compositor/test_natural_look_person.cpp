// What the natural look shows of the photo's person, compared with the template's pixels: the photo's
// own eyes, not the template's through holes; masks fading in when a face comes into a shot; no mask
// slid off its face.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "app/look.h"
#include "compositor/pipeline_fixture.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::ClipOptions;
using testing::PipelineSession;

constexpr const char* kTemplateFace = "Tom_Cruise_avp_2014_4.jpg";
constexpr const char* kPhotoFace = "2009_004587.jpg";

json NaturalLook(json extra = json::object()) {
  json settings = *LookSettings("natural");
  settings.update(extra);
  return testing::PhotoMaskSettings(testing::FacePhoto(kPhotoFace), settings);
}

// Mean grey change of the screen against the plain template inside the template's eyes (the mesh's
// eye points, which lie on the template's eyes), after ten frames of a still face.
double EyeChange(const json& settings) {
  ClipOptions still;
  still.frames = 12;
  const fs::path dir = testing::ScratchDir("natural_eyes");
  std::vector<cv::Mat> frames;
  for (int i = 0; i < still.frames; ++i) frames.push_back(testing::MakeFaceFrame(still, i));
  const fs::path clip = testing::WriteClip(dir / "still.avi", frames);
  const std::vector<cv::Mat> decoded = testing::ReadClipRgb(clip);
  PipelineSession s(clip, settings);
  while (s.FramesComposed() < 10) s.Step();
  if (s.Faces().size() != 1) return -1;
  const std::vector<cv::Point2f> points = s.VerticesInFrame(s.Faces()[0].id);
  if (points.size() < 68) return -1;
  const cv::Mat& screen = s.engine().cameraImage();
  cv::Mat diff;
  cv::absdiff(screen,
              testing::PlainScreen(decoded.at(static_cast<size_t>(s.FramesComposed() - 1)), screen.size()),
              diff);
  cv::cvtColor(diff, diff, cv::COLOR_RGB2GRAY);
  cv::Mat eyes(screen.size(), CV_8UC1, cv::Scalar(0));
  for (const int first : {36, 42}) {
    std::vector<cv::Point> eye;
    for (int k = first; k < first + 6; ++k)
      eye.emplace_back(testing::FrameToScreenPixel(points[k], screen.size()));
    cv::fillConvexPoly(eyes, eye, cv::Scalar(255));
  }
  return cv::mean(diff, eyes)[0];
}

TEST(NaturalLook, DrawsThePhotosOwnEyesOverTheTemplates) {
  const double own = EyeChange(NaturalLook());
  const double seeThrough = EyeChange(NaturalLook({{"makeBothEyesTransparent", true}}));
  ASSERT_GE(own, 0);
  ASSERT_GE(seeThrough, 0);
  // Through holes the template's own eyes show nearly unchanged (0.6 levels): a second pair inside the
  // mask. The photo's own eyes change them by some 27 levels.
  EXPECT_LT(seeThrough, 6.0);
  EXPECT_GT(own, 15.0);
}

// Frames without a face, then the face: its mask comes in over four frames, a quarter at a time,
// where a face there from the template's first frame is masked at once.
TEST(NaturalLook, AFaceComingIntoTheShotFadesIn) {
  ClipOptions face;
  face.frames = 10;
  std::vector<cv::Mat> frames(6, testing::BlankFrame());
  for (int i = 0; i < face.frames; ++i) frames.push_back(testing::MakeFaceFrame(face, i));
  const fs::path dir = testing::ScratchDir("natural_fade_in");
  {
    PipelineSession late(testing::WriteClip(dir / "late.avi", frames), NaturalLook());
    std::vector<float> opacities;
    while (late.FramesComposed() < 16) {
      late.Step();
      for (const TrackedRect& f : late.Faces())
        if (late.Mesh(f.id)) opacities.push_back(1 - late.Fade(f.id));
    }
    ASSERT_GE(opacities.size(), 6u);
    EXPECT_LE(opacities[0], 0.26f);
    for (size_t k = 1; k < opacities.size(); ++k) EXPECT_LE(opacities[k] - opacities[k - 1], 0.26f) << k;
    EXPECT_FLOAT_EQ(opacities.back(), 1.0f);
    // Masked from its first findable frame: at most one frame after it is in the picture.
    EXPECT_GE(opacities.size(), 9u);
  }

  PipelineSession first(
      testing::WriteClip(dir / "first.avi", std::vector<cv::Mat>(frames.begin() + 6, frames.end())),
      NaturalLook());
  ASSERT_EQ(first.Faces().size(), 1u);
  EXPECT_FLOAT_EQ(first.Fade(first.Faces()[0].id), 0.0f);
}

}  // namespace
}  // namespace facereel
