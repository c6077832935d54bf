// Faces leaving the frame: a followed face the detector no longer sees is kept while BlazeFace still
// scores it and no more than half of it is cut off, and landmarks of boxes over the edge are fitted on
// a padded frame; end to end, its mask stays on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "compositor/edge_faces.h"
#include "compositor/pipeline_fixture.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

struct EdgeCase {
  const char* name;
  double shareOut;      // of the face's box, beyond the frame's left edge
  bool blank;           // the frame shows no face at all
  bool detectedInside;  // the detector found a box centred on the face
  bool kept;
};

class KeepFacesAtTheEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(KeepFacesAtTheEdgeTest, AddsTheFollowedBoxOnlyForAFaceStillSeenAndPartlyOut) {
  const EdgeCase c = GetParam();
  static BlazeFaceDetector blazeFace(testing::BlazeFacePath().string());
  testing::ClipOptions still;
  still.faceHeight = 110;
  const cv::Mat centred = testing::MakeFaceFrame(still, 0);
  const std::vector<BlazeFaceDetection> found = blazeFace.Detect(centred);
  ASSERT_EQ(found.size(), 1u);
  const cv::Rect face(found[0].box);
  // The picture moved left until the face's box sticks out of the frame by the given share.
  const int dx = -face.x - static_cast<int>(c.shareOut * face.width);
  cv::Mat frame;
  cv::warpAffine(centred, frame, cv::Matx23d(1, 0, dx, 0, 1, 0), centred.size(), cv::INTER_LINEAR,
                 cv::BORDER_REPLICATE);
  if (c.blank) frame.setTo(cv::Scalar::all(128));
  const cv::Rect box = face + cv::Point(dx, 0);

  RectangleTracker tracker;
  tracker.UpdateTrackedObjects({box});
  tracker.UpdateTrackedObjects({box});  // standing still: the prediction is the box itself
  std::vector<cv::Rect> detected;
  if (c.detectedInside) detected.push_back(box + cv::Point(3, 2));
  const std::vector<cv::Rect> before = detected;
  KeepFacesAtTheEdge(frame, tracker, detected, blazeFace);
  std::vector<cv::Rect> expected = before;
  if (c.kept) expected.push_back(box);
  EXPECT_EQ(detected, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepFacesAtTheEdgeTest,
                         ::testing::Values(EdgeCase{"inside", -0.2, false, false, false},
                                           EdgeCase{"a fifth out", 0.2, false, false, true},
                                           EdgeCase{"two fifths out", 0.4, false, false, true},
                                           EdgeCase{"two thirds out", 0.67, false, false, false},
                                           EdgeCase{"no face there", 0.2, true, false, false},
                                           EdgeCase{"detected anyway", 0.2, false, true, false}),
                         [](const ::testing::TestParamInfo<EdgeCase>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(PadFrameForBoxes, RepeatsTheBorderFarEnoughForEveryBoxAndNoFurther) {
  cv::Mat frame(240, 320, CV_8UC3);
  cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::Mat padded;
  cv::Point offset(-1, -1);
  EXPECT_FALSE(PadFrameForBoxes(frame, {cv::Rect(0, 0, 320, 240), cv::Rect(10, 10, 50, 50)}, padded, offset));
  EXPECT_TRUE(padded.empty());

  ASSERT_TRUE(
      PadFrameForBoxes(frame, {cv::Rect(-10, 20, 60, 60), cv::Rect(290, 200, 40, 45)}, padded, offset));
  EXPECT_EQ(offset, cv::Point(10, 0));
  EXPECT_EQ(padded.size(), cv::Size(320 + 10 + 10, 240 + 5));
  EXPECT_EQ(cv::norm(padded(cv::Rect(offset, frame.size())), frame, cv::NORM_INF), 0.0);
  EXPECT_EQ(padded.at<cv::Vec3b>(100, 0), frame.at<cv::Vec3b>(100, 0));      // repeated to the left
  EXPECT_EQ(padded.at<cv::Vec3b>(244, 339), frame.at<cv::Vec3b>(239, 319));  // and to the bottom right

  // A box far outside pads by half the frame's long side at most.
  ASSERT_TRUE(PadFrameForBoxes(frame, {cv::Rect(-1000, 0, 50, 50)}, padded, offset));
  EXPECT_EQ(offset, cv::Point(160, 0));
}

}  // namespace
}  // namespace facereel

namespace facereel {
namespace {

// A face that slides out over the frame's left edge until two fifths of its box are outside: BlazeFace
// loses it on the way, and only with followFacesAtTheEdge is it still shown at the end, its mask on it.
TEST(EdgeFaces, AFaceSlidingOutOfTheFrameKeepsItsMaskWhileMostOfItIsIn) {
  static BlazeFaceDetector blazeFace(testing::BlazeFacePath().string());
  testing::ClipOptions still;
  still.faceHeight = 110;
  const cv::Mat centred = testing::MakeFaceFrame(still, 0);
  const std::vector<BlazeFaceDetection> found = blazeFace.Detect(centred);
  ASSERT_EQ(found.size(), 1u);
  const cv::Rect face(found[0].box);
  constexpr int kFrames = 16;
  const double finalShift = -face.x - 0.4 * face.width;
  std::vector<cv::Mat> frames;
  for (int i = 0; i < kFrames; ++i) {
    const double dx = finalShift * std::clamp((i - 4) / 11.0, 0.0, 1.0);
    cv::Mat frame;
    cv::warpAffine(centred, frame, cv::Matx23d(1, 0, dx, 0, 1, 0), centred.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    frames.push_back(frame);
  }
  const std::filesystem::path clip =
      testing::WriteClip(testing::ScratchDir("edge_faces") / "out.avi", frames);
  ASSERT_TRUE(blazeFace.Detect(testing::ReadClipRgb(clip).back()).empty()) << "the detector still sees it";

  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "followed at the edge" : "detector only");
    testing::PipelineSession s(
        clip, testing::PhotoMaskSettings(testing::FacePhoto("2009_004587.jpg"),
                                         {{"useBlazeFaceDetector", true}, {"followFacesAtTheEdge", follow}}));
    s.Step();
    ASSERT_EQ(s.Faces().size(), 1u);
    const int id = s.Faces()[0].id;
    while (s.FramesComposed() < kFrames) s.Step();
    const bool shown = s.Mesh(id) != nullptr && s.Fade(id) == 0.0f;
    EXPECT_EQ(shown, follow);
    if (follow && shown) {
      const std::vector<cv::Point2f> points = s.VerticesInFrame(id);
      const cv::Rect2f box = cv::boundingRect(std::vector<cv::Point2f>(points.begin(), points.begin() + 68));
      const float faceCentre = static_cast<float>(face.x + face.width / 2 + finalShift);
      EXPECT_NEAR(box.x + box.width / 2, faceCentre, 0.25f * static_cast<float>(face.width));
    }
  }
}

}  // namespace
}  // namespace facereel
