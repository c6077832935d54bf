// The box dlib's shape predictor fits best in, read off a fit: on dlib's labelled faces (the boxes its
// HOG detector was trained on) it gives back the label (to within the labels' own scatter, a tenth of
// the width), and a face fitted in a box lying lower and wider, as BlazeFace's do (by about 0.05 of the
// width on the quality clips), comes out where the label's fit puts it once fitted again.
#include <gtest/gtest.h>

#include <cmath>

#include "bridge/landmark_detector.h"
#include "detection/fit_box.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

double MeanDistance(const std::vector<engine::Vector2>& a, const std::vector<engine::Vector2>& b) {
  double sum = 0;
  for (size_t k = 0; k < 68; ++k) sum += std::hypot(a[k].x - b[k].x, a[k].y - b[k].y);
  return sum / 68;
}

TEST(FitBox, AFitInAnotherDetectorsBoxComesBackToTheLabelsFit) {
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("2008_002506.jpg"));
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  detector.SetImage(photo.data, photo.cols, photo.rows, 3);
  // The labelled faces of the photo (examples/faces/testing.xml).
  for (const engine::Rect label :
       {engine::Rect{329, 78, 109, 109}, engine::Rect{224, 95, 91, 91}, engine::Rect{125, 65, 90, 91}}) {
    SCOPED_TRACE(::testing::Message() << label.x << ", " << label.y);
    const auto reference = detector.DetectLandmark(label);
    ASSERT_EQ(reference.size(), 68u);
    const engine::Rect box = FitBoxOf(reference);
    EXPECT_NEAR(box.x + box.width / 2, label.x + label.width / 2, 0.15 * label.width);
    EXPECT_NEAR(box.y + box.height / 2, label.y + label.height / 2, 0.12 * label.width);
    EXPECT_NEAR(box.width, label.width, 0.15 * label.width);

    // The second face's fit follows its box by 0.6 px, the third's by 8 px (0.15 of the eyes' span).
    const engine::Rect lowWide{label.x - 0.02f * label.width, label.y + 0.08f * label.height,
                               1.08f * label.width, 1.08f * label.height};
    const auto once = detector.DetectLandmark(lowWide);
    const auto twice = detector.DetectLandmark(FitBoxOf(once));
    const double eyes = std::hypot(reference[36].x - reference[45].x, reference[36].y - reference[45].y);
    EXPECT_LT(MeanDistance(twice, reference), MeanDistance(once, reference));
    EXPECT_LT(MeanDistance(twice, reference), 0.06 * eyes);
  }
}

}  // namespace
}  // namespace facereel
