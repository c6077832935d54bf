// The grain measured on a face: the picture's finest detail on the skin, so that a grainy frame gives
// its mask as much grain; and the share of a grain that survives drawing the frame larger.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "color/face_grain.h"
#include "support/fixtures.h"
#include "support/photo_landmarks.h"

namespace facereel {
namespace {

// The same grey grain in all three channels, of spread `levels`.
cv::Mat WithGrain(const cv::Mat& rgb, double levels, uint64_t seed) {
  cv::Mat grain(rgb.size(), CV_32FC1), f;
  cv::RNG(seed).fill(grain, cv::RNG::NORMAL, 0, levels);
  cv::Mat grain3;
  cv::merge(std::vector<cv::Mat>{grain, grain, grain}, grain3);
  rgb.convertTo(f, CV_32FC3);
  f += grain3;
  cv::Mat out;
  f.convertTo(out, CV_8UC3);
  return out;
}

// A photo of a face at a template's size: its own fine detail is slight; grain added to it is
// measured at its spread, whatever the seed, and the eased value follows it from frame to frame.
TEST(FaceGrain, MeasuresTheGrainAddedToAFace) {
  cv::Mat photo = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg")), small;
  cv::resize(photo, small, cv::Size(), 0.4, 0.4, cv::INTER_AREA);
  const auto points = testing::FitLandmarks(small);
  ASSERT_GE(points.size(), 68u);
  FaceGrain grain;
  const float clean = grain.Measure(small, points);
  EXPECT_LT(clean, 3.0f);
  for (const double levels : {4.0, 12.0}) {
    SCOPED_TRACE(levels);
    const float measured = grain.Measure(WithGrain(small, levels, 7), points);
    EXPECT_NEAR(measured, std::hypot(levels, clean), 0.2 * levels);
  }
  float eased = 0;
  EXPECT_NEAR(grain.Update(eased, small, points), clean, 1e-4);
  float last = clean;
  for (uint64_t frame = 0; frame < 12; ++frame) {
    const float now = grain.Update(eased, WithGrain(small, 12, frame), points);
    EXPECT_GT(now, last - 0.5f);
    last = now;
  }
  EXPECT_NEAR(last, std::hypot(12.0, clean), 2.5);
  EXPECT_EQ(grain.Update(eased, small, {}), last);  // nothing seen: kept
  EXPECT_EQ(grain.Measure(small, {}), 0.0f);
}

TEST(FaceGrain, ScaledGrainKeepsAShareOfItsSpread) {
  EXPECT_FLOAT_EQ(ScaledGrainShare(0.5f), 1.0f);
  EXPECT_FLOAT_EQ(ScaledGrainShare(1.0f), 1.0f);
  EXPECT_FLOAT_EQ(ScaledGrainShare(2.0f), 0.75f);  // t = 0 and 1/2: (1 + 1/2) / 2
  EXPECT_NEAR(ScaledGrainShare(40.0f), 2.0f / 3, 0.01);
}

}  // namespace
}  // namespace facereel
