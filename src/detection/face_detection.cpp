#include "detection/face_detection.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <tuple>

#include "engine/core/log.h"
#include "tracking/image_bridge_utils.h"

namespace facereel {
namespace {

// detectMultiScale's scale factor has always been handed over as the float 1.1f, widened.
constexpr double kScaleFactor = static_cast<double>(1.1f);
constexpr int kMinNeighbors = 2;
constexpr double kMinFaceShare = 0.15;
// Frames are searched on a copy of this width, so that the smallest face found is the same share of
// any template's width and a search costs the same at any template size.
constexpr int kDetectionWidth = 320;
// dlib's HOG window is 80 pixels wide; on a copy twice the detection width it finds faces down to an
// eighth of the frame's width, close to the cascade's smallest.
constexpr int kHogWindow = 80;
constexpr int kHogDetectionWidth = 2 * kDetectionWidth;

engine::Rect ToRect(const cv::Rect& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
          static_cast<float>(r.height)};
}

}  // namespace

const cv::Mat& ScaledToWidth(const cv::Mat& image, int width, cv::Mat& scaled, double& scale) {
  scale = 1.0;
  if (image.cols == width || image.empty()) return image;
  scale = static_cast<double>(image.cols) / width;
  const int height = std::max(1, static_cast<int>(std::lround(image.rows / scale)));
  cv::resize(image, scaled, cv::Size(width, height), 0, 0,
             width < image.cols ? cv::INTER_AREA : cv::INTER_LINEAR);
  return scaled;
}

template <typename R>
bool LargestFirst(const R& a, const R& b) {
  return std::tuple(-a.width * a.height, a.y, a.x, a.width) <
         std::tuple(-b.width * b.height, b.y, b.x, b.width);
}

cv::Rect ScaledBack(const cv::Rect& r, double scale) {
  if (scale == 1.0) return r;
  return {static_cast<int>(std::lround(r.x * scale)), static_cast<int>(std::lround(r.y * scale)),
          static_cast<int>(std::lround(r.width * scale)), static_cast<int>(std::lround(r.height * scale))};
}

cv::CascadeClassifier LoadCascade(const std::string& path) {
  cv::CascadeClassifier cascade;
  bool loaded = false;
  try {
    // Checked first so that a missing file gives only our line, not also OpenCV's own complaint.
    loaded = std::ifstream(path).good() && cascade.load(path);
  } catch (const cv::Exception&) {
    loaded = false;
  }
  if (!loaded) {
    engine::Log::Error("Cannot load the Haar cascade file \"" + path + "\".");
    return cv::CascadeClassifier();
  }
  return cascade;
}

int HaarMinFaceSide(int width) {
  return static_cast<int>(kMinFaceShare * width);
}

void RunHaarCascade(const cv::Mat& equalized, cv::Size minSize, cv::Size maxSize,
                    cv::CascadeClassifier& cascade, std::vector<cv::Rect>& faces) {
  cascade.detectMultiScale(equalized, faces, kScaleFactor, kMinNeighbors, cv::CASCADE_SCALE_IMAGE, minSize,
                           maxSize);
}

cv::Rect ShiftHaarFaceRect(cv::Rect rect) {
  rect.y += static_cast<int>(static_cast<float>(rect.height) * 0.1f);
  return rect;
}

std::vector<cv::Rect> DetectHaarFaces(const cv::Mat& gray, cv::CascadeClassifier& cascade, cv::Mat& equalized,
                                      double minFaceShare) {
  std::vector<cv::Rect> faces;
  if (cascade.empty() || gray.empty()) return faces;
  cv::equalizeHist(gray, equalized);
  const double side = minFaceShare * equalized.cols;
  const cv::Size minSize(static_cast<int>(side), static_cast<int>(side));
  RunHaarCascade(equalized, minSize, cv::Size(), cascade, faces);
  for (cv::Rect& r : faces) r = ShiftHaarFaceRect(r);
  SortHaarFaces(faces);
  return faces;
}

void SortHaarFaces(std::vector<cv::Rect>& faces) {
  // The cascade searches its scales in parallel and returns the faces in whatever order the searches
  // finished, so the same frame could give a different first face, and the tracker different
  // identities, from one run to the next. Largest first, then top to bottom and left to right.
  std::sort(faces.begin(), faces.end(), LargestFirst<cv::Rect>);
}

const cv::Mat& HaarSearchGray(const cv::Mat& frame, cv::Mat& grayMat, cv::Mat& scaled, double& scale) {
  cv::cvtColor(frame, grayMat, cv::COLOR_RGB2GRAY);
  return ScaledToWidth(grayMat, kDetectionWidth, scaled, scale);
}

engine::Rect DetectFace(const cv::Mat& img, bool useDlibFaceDetecter, cv::CascadeClassifier& cascade,
                        LandmarkDetector& detector) {
  if (useDlibFaceDetecter) {
    ImageBridgeUtils::SetImage(detector, img);
    const std::vector<engine::Rect> faces = detector.Detect(0.0);
    return faces.empty() ? engine::Rect{} : faces.front();
  }
  if (cascade.empty() || img.empty()) return {};
  cv::Mat gray, equalized;
  cv::cvtColor(img, gray, cv::COLOR_RGB2GRAY);
  const std::vector<cv::Rect> faces = DetectHaarFaces(gray, cascade, equalized);
  return faces.empty() ? engine::Rect{} : ToRect(faces.front());
}

std::vector<engine::Vector2> DetectFaceLandmarkPoints(const cv::Mat& img, engine::Rect rect,
                                                      LandmarkDetector& detector) {
  ImageBridgeUtils::SetImage(detector, img);
  return detector.DetectLandmark(rect);
}

std::vector<cv::Rect> DetectFaceRects(const cv::Mat& frame, bool useDlibFaceDetecter,
                                      cv::CascadeClassifier& cascade, LandmarkDetector& detector,
                                      cv::Mat& grayMat) {
  std::vector<cv::Rect> rects;
  if (useDlibFaceDetecter) {
    ImageBridgeUtils::SetImage(detector, frame);
    for (const engine::Rect& r : detector.Detect(0.0)) {
      rects.emplace_back(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                         static_cast<int>(r.height));
    }
    return rects;
  }
  if (cascade.empty() || frame.empty()) return rects;
  cv::cvtColor(frame, grayMat, cv::COLOR_RGB2GRAY);
  // Kept between frames so that the per-frame path allocates no image of its own.
  thread_local cv::Mat equalized;
  return DetectHaarFaces(grayMat, cascade, equalized);
}

cv::Rect BlazeFaceRect(const BlazeFaceDetection& face) {
  constexpr float kRaise = 0.04f;
  const cv::Rect2f& b = face.box;
  return {static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y - kRaise * b.width)),
          static_cast<int>(std::lround(b.width)), static_cast<int>(std::lround(b.height))};
}

std::vector<cv::Rect> DetectBlazeFaceRects(const cv::Mat& frame, BlazeFaceDetector& detector) {
  std::vector<cv::Rect> rects;
  for (const BlazeFaceDetection& d : detector.Detect(frame)) rects.push_back(BlazeFaceRect(d));
  return rects;
}

std::vector<cv::Rect> DetectFrameFaces(const cv::Mat& frame, bool useDlibFaceDetecter,
                                       cv::CascadeClassifier& cascade, LandmarkDetector& detector,
                                       cv::Mat& grayMat) {
  thread_local cv::Mat scaled, equalized;
  double scale = 1.0;
  if (useDlibFaceDetecter) {
    std::vector<cv::Rect> rects = DetectFaceRects(ScaledToWidth(frame, kHogDetectionWidth, scaled, scale),
                                                  true, cascade, detector, grayMat);
    for (cv::Rect& r : rects) r = ScaledBack(r, scale);
    return rects;
  }
  if (cascade.empty() || frame.empty()) return {};
  if (frame.cols == kDetectionWidth) return DetectFaceRects(frame, false, cascade, detector, grayMat);
  std::vector<cv::Rect> rects =
      DetectHaarFaces(HaarSearchGray(frame, grayMat, scaled, scale), cascade, equalized);
  for (cv::Rect& r : rects) r = ScaledBack(r, scale);
  return rects;
}

namespace {

// The cascade looks for nothing smaller than its own window, whatever the smallest size asked for.
int SmallestHaarFace(const cv::CascadeClassifier& cascade, int width, double share) {
  const int window = cascade.empty() ? 0 : cascade.getOriginalWindowSize().width;
  return std::max(window, static_cast<int>(share * width));
}

PhotoFaces DetectHaarPhotoFaces(const cv::Mat& img, size_t wanted, cv::CascadeClassifier& cascade) {
  PhotoFaces found;
  if (cascade.empty() || img.empty()) return found;
  cv::Mat gray, equalized;
  cv::cvtColor(img, gray, cv::COLOR_RGB2GRAY);
  std::vector<cv::Rect> faces;
  for (const double share : {kMinFaceShare, kPhotoMinFaceShare}) {
    faces = DetectHaarFaces(gray, cascade, equalized, share);
    found.smallestFaceSearched = SmallestHaarFace(cascade, gray.cols, share);
    if (faces.size() >= wanted) break;
  }
  for (const cv::Rect& r : faces) found.faces.push_back(ToRect(r));
  return found;
}

PhotoFaces DetectHogPhotoFaces(const cv::Mat& img, size_t wanted, LandmarkDetector& detector) {
  PhotoFaces found;
  ImageBridgeUtils::SetImage(detector, img);
  found.faces = detector.Detect(0.0);
  found.smallestFaceSearched = kHogWindow;
  const int searchWidth = static_cast<int>(std::ceil(kHogWindow / kPhotoMinFaceShare));
  if (found.faces.size() < wanted && img.cols < searchWidth && !img.empty()) {
    cv::Mat scaled;
    double scale = 1.0;
    ImageBridgeUtils::SetImage(detector, ScaledToWidth(img, searchWidth, scaled, scale));
    found.faces = detector.Detect(0.0);
    for (engine::Rect& r : found.faces) {
      r = {static_cast<float>(r.x * scale), static_cast<float>(r.y * scale),
           static_cast<float>(r.width * scale), static_cast<float>(r.height * scale)};
    }
    found.smallestFaceSearched = static_cast<int>(std::lround(kHogWindow * scale));
    // The detector reads RGB images in place: it must not be left on the copy, which goes now.
    ImageBridgeUtils::SetImage(detector, img);
  }
  std::sort(found.faces.begin(), found.faces.end(), LargestFirst<engine::Rect>);
  return found;
}

}  // namespace

PhotoFaces DetectPhotoFaces(const cv::Mat& img, size_t wanted, bool useDlibFaceDetecter,
                            cv::CascadeClassifier& cascade, LandmarkDetector& detector) {
  wanted = std::max<size_t>(wanted, 1);
  return useDlibFaceDetecter ? DetectHogPhotoFaces(img, wanted, detector)
                             : DetectHaarPhotoFaces(img, wanted, cascade);
}

}  // namespace facereel
