/*
 * Loads face photos and finds faces and landmarks in them in two independent ways: with dlib
 * directly (DlibFaces, then DetectLandmarks) and with facereel's LandmarkDetector (FitLandmarks).
 * Both use the same shape predictor file, so their points can be compared. The dlib models are
 * function statics, built on first use and kept for the whole process.
 */
#include "support/photo_landmarks.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

#include "bridge/landmark_detector.h"
#include "support/fixtures.h"

namespace facereel::testing {

cv::Mat LoadRgbPhoto(const std::string& name, const cv::Rect& region) {
  const cv::Mat bgr = cv::imread(FacePhoto(name).string(), cv::IMREAD_COLOR);
  if (bgr.empty()) throw std::runtime_error("cannot decode " + name);
  cv::Mat rgb;
  // The region must lie inside the photo, or OpenCV throws. Converting also copies the region out
  // of the larger image, which makes the rows continuous.
  cv::cvtColor(bgr(region), rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

cv::Mat FrontalFaceFrame() {
  return LoadRgbPhoto("bald_guys.jpg", cv::Rect(1030, 1000, 320, 240));
}

std::vector<dlib::rectangle> DlibFaces(const cv::Mat& rgb) {
  // Building the detector takes a moment; every test shares one.
  static dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  // cv_image is a view of rgb's pixels, not a copy, and needs 8-bit, three-channel data.
  return detector(dlib::cv_image<dlib::rgb_pixel>(rgb));
}

std::vector<engine::Vector2> DetectLandmarks(const cv::Mat& rgb) {
  // Loading the model takes a moment; every test shares one.
  static dlib::shape_predictor predictor = [] {
    dlib::shape_predictor sp;
    dlib::deserialize(ShapePredictorPath().string()) >> sp;
    return sp;
  }();
  const dlib::cv_image<dlib::rgb_pixel> image(rgb);
  const std::vector<dlib::rectangle> faces = DlibFaces(rgb);
  std::vector<engine::Vector2> points;
  if (faces.empty()) return points;
  const dlib::full_object_detection shape = predictor(image, faces[0]);
  for (unsigned long i = 0; i < shape.num_parts(); ++i)
    points.push_back({static_cast<float>(shape.part(i).x()), static_cast<float>(shape.part(i).y())});
  return points;
}

std::vector<engine::Vector2> FitLandmarks(const cv::Mat& rgb) {
  LandmarkDetector detector(ShapePredictorPath().string());
  // No row stride is passed, so rgb must be continuous, as LoadRgbPhoto returns it.
  detector.SetImage(rgb.data, rgb.cols, rgb.rows, 3);
  const auto faces = detector.Detect();
  if (faces.empty()) return {};
  return detector.DetectLandmark(faces[0]);
}

}  // namespace facereel::testing
