#pragma once
// sRGB to CIELAB (D65 white) and back, in floating point, for the few hundred skin samples a colour
// transfer fits each frame. OpenCV converts with the same formulas, but its first conversion of a run
// fills every CIELAB table it has, the 8-bit ones included, in software floating point: 170 ms of CPU
// at every start, a share of a small machine's first second that the transfer has no use for.
#include <opencv2/core.hpp>

namespace facereel {

// Requires: r, g, b in 0..1 (sRGB, gamma encoded). Ensures: (L, a, b) with L in 0..100, from the
//   formulas (OpenCV's float COLOR_RGB2Lab interpolates them in a table, to within about 0.16).
cv::Vec3f SrgbToLab(const cv::Vec3f& rgb);

// Ensures: the sRGB colour (each channel clamped to 0..1) of (L, a, b), as OpenCV's float
//   COLOR_Lab2RGB gives it to within a few ten-thousandths.
cv::Vec3f LabToSrgb(const cv::Vec3f& lab);

// Requires: a continuous CV_32FC3 matrix. Ensures: `to` the same size, each element converted.
void SrgbToLab(const cv::Mat& from, cv::Mat& to);
void LabToSrgb(const cv::Mat& from, cv::Mat& to);

}  // namespace facereel
