#pragma once
// Real-data fixtures for the landmark tests: a face photo as an RGB frame, the faces dlib's HOG
// detector finds in it and their 68 dlib landmarks. dlib's detector is compiled here once for every test
// program that checks against it: it is the longest part of their build.
#include <dlib/geometry/rectangle.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "engine/core/math.h"

namespace facereel::testing {

// A region of a face photo, as an RGB matrix (continuous storage).
cv::Mat LoadRgbPhoto(const std::string& name, const cv::Rect& region);
// 320 x 240 RGB frame around one frontal, nearly upright face of bald_guys.jpg.
cv::Mat FrontalFaceFrame();
// The faces dlib's HOG detector finds in an RGB image.
std::vector<dlib::rectangle> DlibFaces(const cv::Mat& rgb);
// The 68 landmarks of the first face dlib's HOG detector finds in an RGB image; empty when none.
std::vector<engine::Vector2> DetectLandmarks(const cv::Mat& rgb);
// The landmarks of the first face facereel's own LandmarkDetector finds and fits in an RGB image, as the
// compositor would; empty when it finds none.
std::vector<engine::Vector2> FitLandmarks(const cv::Mat& rgb);

}  // namespace facereel::testing
