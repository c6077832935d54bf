// The transfer's own sRGB <-> CIELAB conversion against OpenCV's float conversion, which the colour
// transfer used before: both ways, over the whole RGB cube, its corners and the dark colours on the
// linear foot of both curves, and Lab colours outside sRGB's gamut. OpenCV interpolates sRGB to Lab in
// a table, to within about 0.16 of the formulas; the way back it computes.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "color/cie_lab.h"

namespace facereel {
namespace {

// Every 1/16 of each channel, plus the darkest steps, where sRGB and CIELAB are linear.
cv::Mat RgbGrid() {
  std::vector<float> steps;
  for (int i = 0; i <= 16; ++i) steps.push_back(static_cast<float>(i) / 16);
  for (float dark : {0.001f, 0.004f, 0.01f, 0.03f}) steps.push_back(dark);
  cv::Mat grid(static_cast<int>(steps.size() * steps.size() * steps.size()), 1, CV_32FC3);
  int row = 0;
  for (float r : steps)
    for (float g : steps)
      for (float b : steps) grid.at<cv::Vec3f>(row++) = {r, g, b};
  return grid;
}

float MaxDifference(const cv::Mat& a, const cv::Mat& b) {
  return static_cast<float>(cv::norm(a, b, cv::NORM_INF));
}

TEST(CieLab, ConvertsAsOpenCvDoes) {
  const cv::Mat rgb = RgbGrid();
  cv::Mat ours, theirs, oursBack, theirsBack;
  SrgbToLab(rgb, ours);
  cv::cvtColor(rgb, theirs, cv::COLOR_RGB2Lab);
  EXPECT_LT(MaxDifference(ours, theirs), 0.2f);  // of L's 0..100 and a, b's -128..127

  // Back from the same Lab colours, and from colours pushed out of the gamut (clamped alike).
  cv::Mat pushed = theirs * 1.3;
  for (const cv::Mat& lab : {theirs, pushed}) {
    LabToSrgb(lab, oursBack);
    cv::cvtColor(lab, theirsBack, cv::COLOR_Lab2RGB);
    EXPECT_LT(MaxDifference(oursBack, theirsBack), 1e-3f);  // of 0..1
  }
  LabToSrgb(ours, oursBack);
  EXPECT_LT(MaxDifference(oursBack, rgb), 1e-4f);
}

}  // namespace
}  // namespace facereel
