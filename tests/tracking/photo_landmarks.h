#pragma once
// Real-data fixtures for the landmark tests: a face photo as an RGB frame and its 68 dlib landmarks.
#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "engine/core/math.h"

namespace facereel::testing {

// A region of a face photo, as an RGB matrix (continuous storage).
cv::Mat LoadRgbPhoto(const std::string& name, const cv::Rect& region);
// 320 x 240 RGB frame around one frontal, nearly upright face of bald_guys.jpg.
cv::Mat FrontalFaceFrame();
// The 68 landmarks of the first face dlib's HOG detector finds in an RGB image; empty when none.
std::vector<engine::Vector2> DetectLandmarks(const cv::Mat& rgb);

}  // namespace facereel::testing
