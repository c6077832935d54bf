// The compositor's stages run on their own, from only the inputs they declare.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/core.hpp>

#include "bridge/mat_texture.h"
#include "compositor/landmark_stage.h"
#include "compositor/mask_stage.h"
#include "detection/face_detection.h"
#include "mask/forehead.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

TEST(LandmarkStage, FitsEveryFaceInTheFacesOrderAndUploadsTheFrameBesideTheFits) {
  testing::ClipOptions two;
  two.photos = {"Tom_Cruise_avp_2014_4.jpg", "2008_002506.jpg"};
  cv::Mat frame = testing::MakeFaceFrame(two, 0);
  const cv::Mat original = frame.clone();
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  cv::CascadeClassifier cascade = LoadCascade(testing::CascadePath().string());
  cv::Mat gray;
  std::vector<cv::Rect> found = DetectFrameFaces(frame, true, cascade, detector, gray);
  ASSERT_EQ(found.size(), 2u);
  // Right to left, whatever order the detector gave: each list must be its own face's.
  std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x > b.x; });
  std::vector<TrackedRect> faces;
  for (size_t i = 0; i < found.size(); ++i)
    faces.emplace_back(static_cast<int>(i) + 1, found[i], TrackedState::NEW, 1, 0);

  engine::Texture texture(frame.cols, frame.rows, engine::TextureFormat::RGB24);
  FollowedFaces followed;  // new faces: no filter runs on their first fit
  LandmarkStage stage;
  stage.Run(LandmarkStage::Settings{}, {frame, faces, 0, &texture, nullptr}, detector, followed);

  ASSERT_EQ(stage.landmarks().size(), faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    SCOPED_TRACE(i);
    const cv::Rect& box = faces[i];
    std::vector<engine::Vector2> expected =
        DetectFaceLandmarkPoints(original,
                                 {static_cast<float>(box.x), static_cast<float>(box.y),
                                  static_cast<float>(box.width), static_cast<float>(box.height)},
                                 detector);
    AddForeheadPoints(expected);
    const auto& points = stage.landmarks()[i];
    ASSERT_EQ(points.size(), expected.size());
    for (size_t k = 0; k < points.size(); ++k) {
      EXPECT_FLOAT_EQ(points[k].x, expected[k].x) << k;
      EXPECT_FLOAT_EQ(points[k].y, expected[k].y) << k;
    }
  }
  cv::Mat uploaded;
  TextureToMat(texture, uploaded);
  EXPECT_EQ(cv::norm(uploaded, original, cv::NORM_INF), 0.0) << "the frame's texture holds the frame";
}

// Without meshes to lay (no overlay) no face counts as shown, which is what the warning that no face
// was replaced goes by; the debug marks are drawn as the settings of the frame ask, and only then.
TEST(MaskStage, WithoutMeshesShowsNoFaceAndDrawsOnlyTheMarksAsked) {
  const cv::Size size(320, 240);
  const std::vector<TrackedRect> faces{{1, cv::Rect(40, 40, 80, 80), TrackedState::NEW, 1, 0}};
  const std::vector<std::vector<engine::Vector2>> landmarks{{{60, 60}, {100, 100}}};
  const std::vector<cv::Rect> found{cv::Rect(180, 60, 60, 60)};
  auto frameTexture =
      std::make_shared<engine::Texture>(size.width, size.height, engine::TextureFormat::RGB24);
  const std::vector<std::optional<MaskStage::FaceMask>> masks{
      MaskStage::FaceMask{frameTexture, nullptr, &landmarks[0]}};
  FollowedFaces followed;
  followed.Make(1, 68, size.width);
  MaskStage stage(size);
  const auto pixel = [](const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x); };
  for (const bool marks : {false, true}) {
    SCOPED_TRACE(marks);
    cv::Mat frame(size, CV_8UC3, cv::Scalar(0, 0, 0));
    MaskStage::Settings settings;
    settings.displayFaceRects = settings.displayDebugFacePoints = marks;
    EXPECT_FALSE(stage.Run(settings, {frame, faces, landmarks, found, masks}, nullptr, followed));
    EXPECT_EQ(pixel(frame, 180, 90) == cv::Vec3b(255, 0, 0), marks) << "the found face's box, red";
    EXPECT_EQ(pixel(frame, 40, 80) == cv::Vec3b(255, 255, 0), marks) << "the followed face's box, yellow";
    EXPECT_EQ(pixel(frame, 60, 60) == cv::Vec3b(0, 255, 0), marks) << "a landmark, green";
    if (!marks) {
      EXPECT_EQ(cv::countNonZero(frame.reshape(1)), 0);
    }
  }
}

}  // namespace
}  // namespace facereel
