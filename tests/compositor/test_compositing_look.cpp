// The look's own settings on clips made from real photos: a cut ends the old faces at once, a lost face
// fades out where it was, a mask far larger than its face is hidden, and boxes that only the Haar
// cascade sees are not made into faces.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "app/look.h"
#include "compositor/compositor_probe.h"
#include "compositor/pipeline_fixture.h"
#include "detection/face_detection.h"
#include "detection/face_plausibility.h"
#include "mask/tracked_mesh_overlay.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::ClipMotion;
using testing::ClipOptions;
using testing::PipelineSession;

constexpr const char* kClipFace = "Tom_Cruise_avp_2014_4.jpg";
constexpr const char* kOtherFace = "2009_004587.jpg";

std::vector<cv::Mat> FaceFrames(const ClipOptions& options) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < options.frames; ++i) frames.push_back(testing::MakeFaceFrame(options, i));
  return frames;
}

cv::Rect2f Box(const std::vector<cv::Point2f>& points) {
  return cv::boundingRect(std::vector<cv::Point2f>(points.begin(), points.begin() + 68));
}

// The face of one person, then at once another person's face in the same place.
TEST(SceneCuts, CutEndsTheOldFaceAtOnceWhileAPanKeepsIt) {
  ClipOptions first, second;
  first.frames = second.frames = 10;
  second.photos = {kOtherFace};
  std::vector<cv::Mat> frames = FaceFrames(first);
  for (const cv::Mat& f : FaceFrames(second)) frames.push_back(f);
  const fs::path dir = testing::ScratchDir("look_cuts");
  const fs::path cut = testing::WriteClip(dir / "cut.avi", frames);

  for (const bool endAtCuts : {false, true}) {
    SCOPED_TRACE(endAtCuts ? "cuts end tracks" : "plain tracking");
    PipelineSession s(cut, testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace),
                                                      json{{"sceneCutThreshold", endAtCuts ? 0.1 : 0.0}}));
    while (s.FramesComposed() < 10) s.Step();
    ASSERT_EQ(s.Faces().size(), 1u);
    const int before = s.Faces()[0].id;
    s.Step();  // the first frame of the second person
    bool oldFaceShown = false;
    for (const TrackedRect& face : s.Faces()) oldFaceShown |= face.id == before && s.Mesh(before) != nullptr;
    EXPECT_EQ(oldFaceShown, !endAtCuts);
    if (endAtCuts) {
      EXPECT_EQ(s.Mesh(before), nullptr);
    }
  }

  ClipOptions pan;
  pan.frames = 24;
  pan.motion = ClipMotion::Horizontal;
  PipelineSession s(
      testing::WriteClip(dir / "pan.avi", FaceFrames(pan)),
      testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace), json{{"sceneCutThreshold", 0.1}}));
  const int id = s.Faces().at(0).id;
  while (s.FramesComposed() < 24) {
    s.Step();
    ASSERT_EQ(s.Faces().size(), 1u);
    EXPECT_EQ(s.Faces()[0].id, id);
  }
}

// A face followed for ten frames, then gone: with holdLostFaces its mask stays where the face was and
// fades a step further with every miss until it is hidden, instead of returning at full strength.
TEST(LostFaces, HeldMaskStaysInPlaceAndFadesOut) {
  ClipOptions still;
  still.frames = 10;
  std::vector<cv::Mat> frames = FaceFrames(still);
  frames.insert(frames.end(), 8, testing::BlankFrame());
  PipelineSession s(
      testing::WriteClip(testing::ScratchDir("look_lost") / "gone.avi", frames),
      testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace), json{{"holdLostFaces", true}}));
  while (s.FramesComposed() < 10) s.Step();
  const int id = s.Faces().at(0).id;
  const cv::Rect2f last = Box(s.VerticesInFrame(id));
  const float expected[] = {0.475f, 0.65f, 0.825f, 1.0f, 1.0f};
  for (float fade : expected) {
    s.Step();
    ASSERT_NE(s.Mesh(id), nullptr);
    EXPECT_FLOAT_EQ(s.Fade(id), fade);
    const cv::Rect2f box = Box(s.VerticesInFrame(id));
    EXPECT_NEAR(box.x + box.width / 2, last.x + last.width / 2, 0.2 * last.width);
    EXPECT_NEAR(box.width, last.width, 0.25 * last.width);
  }
  s.Step();
  EXPECT_EQ(s.Mesh(id), nullptr);
}

TEST(MaskGrowth, MaskFarLargerThanItsTrackedBoxIsHidden) {
  ClipOptions still;
  still.frames = 6;
  PipelineSession s(testing::MakeFaceClip(testing::ScratchDir("look_growth") / "face.avi", still),
                    testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace), json{{"maxMaskGrowth", 1.6}}));
  s.Step();
  VideoCaptureVizorel& c = s.compositor();
  const CompositorProbe probe(c);
  TrackedRect face = s.Faces().at(0);
  std::vector<engine::Vector2> landmarks;
  for (const cv::Point2f& p : s.VerticesInFrame(face.id)) landmarks.push_back({p.x, p.y});
  const auto& mask = *probe.faceMaskTexture();
  auto& overlay = *probe.meshOverlay();
  c.MaskFace(overlay, face, landmarks, *probe.faceLandmarkPointsInMask(), static_cast<float>(mask.width()),
             static_cast<float>(mask.height()));
  EXPECT_EQ(s.Fade(face.id), 0.0f);
  face.width /= 2;
  face.height /= 2;
  c.MaskFace(overlay, face, landmarks, *probe.faceLandmarkPointsInMask(), static_cast<float>(mask.width()),
             static_cast<float>(mask.height()));
  EXPECT_EQ(s.Fade(face.id), 1.0f);
}

TEST(ColorTransfer, EachFaceGetsAColourMatrixOfItsOwn) {
  ClipOptions still;
  still.frames = 4;
  PipelineSession s(
      testing::MakeFaceClip(testing::ScratchDir("look_colour") / "face.avi", still),
      testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace), json{{"colorTransfer", true}}));
  s.Step();
  const int id = s.Faces().at(0).id;
  const auto material = s.Mesh(id)->sharedMaterial();
  EXPECT_EQ(material->GetFloat("_ColorTransfer"), 1.0f);
  const auto matrix = material->GetTexture("_ColorMatrix");
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(matrix->width(), kColorMatrixTexWidth);
  const ColorMatrix m = CompositorProbe(s.compositor()).followedFaces().Find(id)->color.matrix;
  EXPECT_GT(std::abs(m[0][0] - 1) + std::abs(m[1][1] - 1) + std::abs(m[2][2] - 1) + std::abs(m[0][3]), 0.05f);
}

// The mask image of a face is the halved photo whose face is the narrowest still as wide as the frame's
// (the photo's face is some 400 px wide): a small face gets a small copy, a large one a larger copy, and
// without the setting the photo itself.
TEST(MaskSharpness, EachFaceDrawsFromAPhotoCopyNoSharperThanItsFrame) {
  const fs::path dir = testing::ScratchDir("look_sharpness");
  std::map<int, int> widthByFace;
  for (const int faceHeight : {50, 100}) {
    for (const bool match : {false, true}) {
      SCOPED_TRACE(::testing::Message() << faceHeight << (match ? " matched" : " photo"));
      ClipOptions still;
      still.frames = 3;
      still.faceHeight = faceHeight;
      PipelineSession s(
          testing::MakeFaceClip(dir / ("face" + std::to_string(faceHeight) + ".avi"), still),
          testing::PhotoMaskSettings(testing::FacePhoto(kClipFace), json{{"matchMaskSharpness", match}}),
          json{{"StackManger", {{"facefrompath", false}}}});
      s.Step();
      ASSERT_FALSE(s.Faces().empty());
      CompositorProbe probe(s.compositor());
      const auto shown = s.Mesh(s.Faces()[0].id)->sharedMaterial()->GetTexture("_MainTex");
      const auto& photo = *probe.faceMaskTexture();
      ASSERT_NE(shown, nullptr);
      if (!match) {
        EXPECT_EQ(shown.get(), &photo);
        continue;
      }
      const auto& m = *probe.faceLandmarkPointsInMask();
      // The mesh lies over the frame quad: x + 0.5 of a vertex is its share of the frame's width.
      const auto& v = s.Mesh(s.Faces()[0].id)->meshFilter()->mesh()->vertices();
      const float photoFace = std::hypot(m[16].x - m[0].x, m[16].y - m[0].y);
      const float frameFace = std::hypot((v[16].x - v[0].x) * static_cast<float>(still.width),
                                         (v[16].y - v[0].y) * static_cast<float>(still.height));
      const float shownFace =
          photoFace * static_cast<float>(shown->width()) / static_cast<float>(photo.width());
      EXPECT_GE(shownFace, frameFace * 0.97f);
      EXPECT_LT(shownFace, 2.05f * frameFace);
      widthByFace[faceHeight] = shown->width();
    }
  }
  EXPECT_LT(widthByFace[50], widthByFace[100]);
}

// Faces from 45 px (the cascade's smallest, as on the demo) to 150 px tall are kept, the same box in
// the frame's corner is not, unless it is centred on a followed face.
TEST(FacePlausibility, BoxesWithoutAFaceAreDroppedUnlessAFollowedFaceExplainsThem) {
  cv::CascadeClassifier cascade = LoadCascade(testing::CascadePath().string());
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  BlazeFaceDetector blazeFace(testing::BlazeFacePath().string());
  for (const int faceHeight : {45, 60, 100, 150}) {
    SCOPED_TRACE(::testing::Message() << "face " << faceHeight << " px tall");
    ClipOptions still;
    still.photos = {kClipFace};
    still.faceHeight = faceHeight;
    const cv::Mat frame = testing::MakeFaceFrame(still, 0);
    cv::Mat gray;
    const std::vector<cv::Rect> found = DetectFaceRects(frame, false, cascade, detector, gray);
    ASSERT_EQ(found.size(), 1u);
    const cv::Rect face = found[0];
    // A box of the same size in the frame's corner, where the photo shows no face.
    const cv::Rect empty(0, 0, face.width, face.height);

    std::vector<cv::Rect> candidates{empty, face};
    ConfirmNewFaces(frame, candidates, {}, blazeFace);
    EXPECT_EQ(candidates, std::vector<cv::Rect>{face});

    TrackedRect followed(7, cv::Rect(0, 0, face.width, face.height), TrackedState::DISPLAYED, 9, 0);
    candidates = {empty};
    ConfirmNewFaces(frame, candidates, {followed}, blazeFace);
    EXPECT_EQ(candidates, std::vector<cv::Rect>{empty});
    followed.state = TrackedState::DELETED;
    ConfirmNewFaces(frame, candidates, {followed}, blazeFace);
    EXPECT_TRUE(candidates.empty());
    // Overlapping a followed face is not enough (the demo's wallpaper box beside a face): the box must
    // be centred on it.
    const TrackedRect beside(8, cv::Rect(face.width * 3 / 4, 0, face.width, face.height),
                             TrackedState::DISPLAYED, 9, 0);
    candidates = {empty};
    ConfirmNewFaces(frame, candidates, {beside}, blazeFace);
    EXPECT_TRUE(candidates.empty());
  }
}

// The demo's kind of template: two small faces side by side, about 46 px tall and stretched to nearly
// twice as wide (a 180 x 240 picture shown at 320 x 240). With the look `render` uses by default, both
// faces are replaced: the screen differs from the template's own pixels inside each face and equals
// them away from the faces.
TEST(DefaultLook, ReplacesBothSmallFacesOfADemoLikeTemplate) {
  ClipOptions narrow;
  narrow.photos = {kClipFace, "2008_002506.jpg"};
  narrow.faceHeight = 46;
  narrow.width = 180;
  narrow.frames = 12;
  std::vector<cv::Mat> frames;
  for (int i = 0; i < narrow.frames; ++i) {
    cv::Mat wide;
    cv::resize(testing::MakeFaceFrame(narrow, i), wide, cv::Size(testing::kClipWidth, testing::kClipHeight),
               0, 0, cv::INTER_LINEAR);
    frames.push_back(wide);
  }
  const fs::path clip = testing::WriteClip(testing::ScratchDir("look_default") / "small.avi", frames);
  const std::vector<cv::Mat> decoded = testing::ReadClipRgb(clip);
  PipelineSession s(clip,
                    testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace), *LookSettings(kDefaultLook)));
  while (s.FramesComposed() < 10) s.Step();
  ASSERT_EQ(s.Faces().size(), 2u);

  const cv::Mat& screen = s.engine().cameraImage();
  const cv::Mat plain =
      testing::PlainScreen(decoded.at(static_cast<size_t>(s.FramesComposed() - 1)), screen.size());
  cv::Mat diff;
  cv::absdiff(screen, plain, diff);
  cv::cvtColor(diff, diff, cv::COLOR_RGB2GRAY);
  const auto meanDiff = [&](cv::Rect2f inFrame) {
    const cv::Point a = testing::FrameToScreenPixel(inFrame.tl(), screen.size()),
                    b = testing::FrameToScreenPixel(inFrame.br(), screen.size());
    return cv::mean(diff(cv::Rect(a, b)))[0];
  };
  // The faces' centres: the middle of each half of the frame.
  for (const float cx : {80.0f, 240.0f}) {
    SCOPED_TRACE(::testing::Message() << "face at x " << cx);
    EXPECT_GT(meanDiff({cx - 25, 112, 50, 20}), 8.0);  // cheeks, nose and mouth (0.1 when not replaced)
    EXPECT_LT(meanDiff({cx - 75, 0, 150, 30}), 1.5);   // the hair and background above
  }
  EXPECT_LT(meanDiff({150, 170, 20, 70}), 1.5);  // between the two faces, below them
}

}  // namespace
}  // namespace facereel

namespace facereel {
namespace {

// Seven faces about 30 px wide (a tenth of the frame) in a group photo, held still: the whole-frame
// search sees them only now and then and takes two neighbours for one face. With the look `render`
// uses by default, every face is replaced: the screen differs from the template's own pixels inside
// each face and equals them away from the faces. Without the small-face search most stay as they are.
TEST(DefaultLook, ReplacesEverySmallFaceOfACrowdAndNothingElse) {
  std::vector<cv::Rect2f> faces;
  const cv::Mat still = testing::MakeCrowdFrame(&faces);
  constexpr int kFrames = 12;
  const fs::path clip = testing::WriteClip(testing::ScratchDir("look_crowd") / "crowd.avi",
                                           std::vector<cv::Mat>(kFrames, still));
  const cv::Mat plainFrame = testing::ReadClipRgb(clip).back();

  for (const int interval : {0, LookSettings(kDefaultLook)->at("smallFaceSearchInterval").get<int>()}) {
    SCOPED_TRACE(::testing::Message() << "smallFaceSearchInterval " << interval);
    json look = *LookSettings(kDefaultLook);
    look["smallFaceSearchInterval"] = interval;
    PipelineSession s(clip, testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace), look));
    while (s.FramesComposed() < kFrames) s.Step();
    const cv::Mat& screen = s.engine().cameraImage();
    cv::Mat diff;
    cv::absdiff(screen, testing::PlainScreen(plainFrame, screen.size()), diff);
    cv::cvtColor(diff, diff, cv::COLOR_RGB2GRAY);
    const auto meanDiff = [&](cv::Rect2f inFrame) {
      const cv::Point a = testing::FrameToScreenPixel(inFrame.tl(), screen.size()),
                      b = testing::FrameToScreenPixel(inFrame.br(), screen.size());
      return cv::mean(diff(cv::Rect(a, b)))[0];
    };
    const cv::Point origin = testing::FrameToScreenPixel({0, 0}, screen.size());
    const cv::Rect frameOnScreen(
        origin, testing::FrameToScreenPixel({testing::kClipWidth, testing::kClipHeight}, screen.size()));
    const double screenScale = static_cast<double>(frameOnScreen.width) / testing::kClipWidth;
    cv::Mat1b farFromFaces(screen.size(), uchar{0});
    farFromFaces(frameOnScreen).setTo(255);
    int replaced = 0;
    for (const cv::Rect2f& face : faces) {
      const cv::Point2f centre = (face.tl() + face.br()) * 0.5f;
      // Cheeks, nose and mouth: the middle third of the face's box, a little below its centre (7 to 20
      // when replaced by the other face, 0.1 when not).
      replaced += meanDiff({centre.x - 5, centre.y - 3, 10, 10}) > 4.0 ? 1 : 0;
      // More than a face's width from its centre the template's pixels stay.
      cv::circle(farFromFaces, testing::FrameToScreenPixel(centre, screen.size()),
                 static_cast<int>(30 * screenScale), cv::Scalar(0), cv::FILLED);
    }
    if (interval == 0) {
      EXPECT_LE(replaced, 4) << "the whole-frame search alone finds these faces: the clip shows nothing";
      continue;
    }
    EXPECT_EQ(replaced, 7);
    // Cell by cell, so that one false mask (a round clock, a hand) would stand out.
    double worst = 0;
    for (int y = 0; y + 16 <= testing::kClipHeight; y += 8)
      for (int x = 0; x + 16 <= testing::kClipWidth; x += 8) {
        const cv::Rect2f cell(static_cast<float>(x), static_cast<float>(y), 16, 16);
        const cv::Rect onScreen(testing::FrameToScreenPixel(cell.tl(), screen.size()),
                                testing::FrameToScreenPixel(cell.br(), screen.size()));
        if (cv::countNonZero(farFromFaces(onScreen)) == onScreen.area())
          worst = std::max(worst, meanDiff(cell));
      }
    EXPECT_LT(worst, 2.0);
  }
}

// A seated group a fifteenth of a 896 x 672 frame wide each: too small for the whole-frame search and
// the corner squares, all there from the first frame. With the look `render` uses by default each face
// is masked from the first frames composed (its cheeks and nose differ from the template's there).
TEST(DefaultLook, MasksFacesASixteenthOfTheFrameWideAtOnce) {
  std::vector<cv::Rect2f> faces;
  const cv::Mat still = testing::MakeWideCrowdFrame(&faces);
  ASSERT_EQ(still.cols * testing::kClipHeight, still.rows * testing::kClipWidth) << "the helpers' 4:3";
  const fs::path clip = testing::WriteClip(testing::ScratchDir("look_wide_crowd") / "crowd.avi",
                                           std::vector<cv::Mat>(3, still));
  const cv::Mat plainFrame = testing::ReadClipRgb(clip).front();
  PipelineSession s(clip,
                    testing::PhotoMaskSettings(testing::FacePhoto(kOtherFace), *LookSettings(kDefaultLook)));
  s.Step();
  ASSERT_EQ(s.FramesComposed(), 2) << "the set-up frame and the first step's";
  const cv::Mat& screen = s.engine().cameraImage();
  cv::Mat diff;
  cv::absdiff(screen, testing::PlainScreen(plainFrame, screen.size()), diff);
  cv::cvtColor(diff, diff, cv::COLOR_RGB2GRAY);
  const float toClip = static_cast<float>(testing::kClipWidth) / static_cast<float>(still.cols);
  int replaced = 0;
  for (const cv::Rect2f& face : faces) {
    const cv::Point2f centre = (face.tl() + face.br()) * 0.5f * toClip;
    const cv::Point a = testing::FrameToScreenPixel(centre - cv::Point2f(3, 2), screen.size()),
                    b = testing::FrameToScreenPixel(centre + cv::Point2f(3, 4), screen.size());
    replaced += cv::mean(diff(cv::Rect(a, b)))[0] > 4.0 ? 1 : 0;
  }
  EXPECT_EQ(replaced, static_cast<int>(faces.size()));
}

}  // namespace
}  // namespace facereel
