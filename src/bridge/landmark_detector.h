#pragma once
// Face detection and landmark fitting over dlib: the HOG frontal face detector and a shape predictor
// loaded from a model file. dlib stays behind this header.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace facereel {

// One HOG detection with its score: the rectangle as Detect returns it, the detector's confidence and
// the index of the detector filter that fired.
struct RectDetection {
  engine::Rect rect;
  double detection_confidence = 0.0;
  unsigned long weight_index = 0;
};

// Threads: DetectLandmark may run on several threads at once on one detector between two SetImage
// calls (it only reads the image and the shared model; the compositor fits a frame's faces so). Every
// other call must not overlap any call on the same detector. Detectors made from one path share the
// model, which is never written after loading, so separate detectors may be used on separate threads.
class LandmarkDetector {
 public:
  // Loads the shape predictor at `shapePredictorPath`, or shares the one already loaded from that file:
  // detectors alive at the same time share one immutable model, which the last of them frees when it
  // goes (or is disposed). A missing or unreadable model logs one error naming the file; the detector
  // then finds no faces and fits no landmarks (it does not throw).
  explicit LandmarkDetector(const std::string& shapePredictorPath);
  ~LandmarkDetector();
  LandmarkDetector(LandmarkDetector&&) noexcept;
  LandmarkDetector& operator=(LandmarkDetector&&) noexcept;
  LandmarkDetector(const LandmarkDetector&) = delete;
  LandmarkDetector& operator=(const LandmarkDetector&) = delete;

  // Requires: `pixels` holds `height` rows of `width` pixels, rows top first and packed, each pixel
  // `bytesPerPixel` bytes: 1 (grey), 3 (R, G, B) or 4 (R, G, B, A); or pixels null with a zero size.
  // Grey and RGB buffers are read in place by the calls that follow, so they must stay alive and
  // unchanged until then; RGBA buffers are copied (alpha dropped). Throws ArgumentException for another
  // pixel size or a negative size; the previous image is then kept.
  void SetImage(const unsigned char* pixels, int width, int height, int bytesPerPixel);

  // Ensures: the faces the HOG frontal face detector finds in the image at `adjustThreshold`, in the
  // detector's order, as (left, top, width, height); empty without image or model.
  std::vector<engine::Rect> Detect(double adjustThreshold = 0.0);
  std::vector<RectDetection> DetectRectDetection(double adjustThreshold = 0.0);

  // Ensures: the shape predictor's points fitted inside `rect` (rounded to whole pixels), in model order,
  // GetShapePredictorNumParts() of them; empty without image or model.
  std::vector<engine::Vector2> DetectLandmark(const engine::Rect& rect);

  // Ensures: the model's number of parts; 68 (the layout the system is built for) when no model loaded,
  // so that point containers sized by it keep their usual size.
  int GetShapePredictorNumParts() const;

  // True when the shape predictor loaded and the detector is not disposed.
  bool IsReady() const;

  // Releases the image, the detector and this detector's share of the model. Later calls find nothing.
  // Safe to call twice.
  void Dispose();

  // Ensures: how many times a shape predictor file has been read from disk in this process.
  static int ShapePredictorLoadCount();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The version of dlib the detector is built on, e.g. "19.24".
std::string DlibVersion();

}  // namespace facereel
