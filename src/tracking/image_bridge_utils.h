#pragma once
// Helpers between image matrices and the landmark detector: hand a matrix to the detector, draw face
// rectangles and landmark sets for debugging, and convert point lists between the three forms in use
// (engine::Vector2 lists, cv::Point2d lists, flat x0, y0, x1, y1, ... double arrays). Stateless.
#include <opencv2/core.hpp>
#include <vector>

#include "bridge/landmark_detector.h"
#include "engine/core/math.h"

namespace facereel {

class ImageBridgeUtils {
 public:
  // Requires: imgMat stays alive and unchanged until the detector's detection calls are done.
  // Ensures: the detector reads imgMat's pixels (width, height, element size) in its next calls.
  // Throws ArgumentException("imgMat.isContinuous() must be true.", "imgMat") for a matrix that is not
  // stored continuously (e.g. a region view); the detector then keeps its previous image.
  static void SetImage(LandmarkDetector& faceLandmarkDetector, const cv::Mat& imgMat);

  // Draws the rectangle (x, y)-(x + width, y + height) with cv::rectangle. The detection form first
  // writes "detection_confidence : <c>" at (x, y - 20) and "weight_index : <i>" at (x, y - 5) in white;
  // the array form (x, y, width, height[, confidence[, weight index]]) writes each text only when the
  // array holds that entry. Requires: the array has at least 4 entries.
  static void DrawFaceRect(cv::Mat& imgMat, const engine::Rect& rect, const cv::Scalar& color, int thickness);
  static void DrawFaceRect(cv::Mat& imgMat, const RectDetection& rect, const cv::Scalar& color,
                           int thickness);
  static void DrawFaceRect(cv::Mat& imgMat, const std::vector<double>& rect, const cv::Scalar& color,
                           int thickness);

  // Draws a landmark set: 5 points as four segments (0-1, 1-4, 4-3, 3-2), 68 points as the outline of
  // jaw, brows, nose, eyes and lips (65 segments), any other count as filled circles of radius 2 (the
  // thickness is then unused). With drawIndexNumbers each point's index is written at the point in white.
  static void DrawFaceLandmark(cv::Mat& imgMat, const std::vector<engine::Vector2>& points,
                               const cv::Scalar& color, int thickness, bool drawIndexNumbers = false);
  static void DrawFaceLandmark(cv::Mat& imgMat, const std::vector<cv::Point2d>& points,
                               const cv::Scalar& color, int thickness, bool drawIndexNumbers = false);
  // Requires: an even number of entries (a trailing odd entry is ignored).
  static void DrawFaceLandmark(cv::Mat& imgMat, const std::vector<double>& points, const cv::Scalar& color,
                               int thickness, bool drawIndexNumbers = false);

  // Conversions. The form with a destination overwrites it in place (resizing it only when its length
  // differs from the source's) and returns it; the form without returns a new list. Either way the
  // result holds exactly the source's points, in order. Arrays hold 2n entries; a trailing odd entry is
  // ignored. Conversions to engine::Vector2 narrow to single precision.
  static std::vector<cv::Point2d> ConvertVector2ListToPointList(const std::vector<engine::Vector2>& src);
  static std::vector<cv::Point2d>& ConvertVector2ListToPointList(const std::vector<engine::Vector2>& src,
                                                                 std::vector<cv::Point2d>& dst);
  static std::vector<double> ConvertVector2ListToArray(const std::vector<engine::Vector2>& src);
  static std::vector<double>& ConvertVector2ListToArray(const std::vector<engine::Vector2>& src,
                                                        std::vector<double>& dst);
  static std::vector<engine::Vector2> ConvertPointListToVector2List(const std::vector<cv::Point2d>& src);
  static std::vector<engine::Vector2>& ConvertPointListToVector2List(const std::vector<cv::Point2d>& src,
                                                                     std::vector<engine::Vector2>& dst);
  static std::vector<double> ConvertPointListToArray(const std::vector<cv::Point2d>& src);
  static std::vector<double>& ConvertPointListToArray(const std::vector<cv::Point2d>& src,
                                                      std::vector<double>& dst);
  static std::vector<engine::Vector2> ConvertArrayToVector2List(const std::vector<double>& src);
  static std::vector<engine::Vector2>& ConvertArrayToVector2List(const std::vector<double>& src,
                                                                 std::vector<engine::Vector2>& dst);
  static std::vector<cv::Point2d> ConvertArrayToPointList(const std::vector<double>& src);
  static std::vector<cv::Point2d>& ConvertArrayToPointList(const std::vector<double>& src,
                                                           std::vector<cv::Point2d>& dst);
};

}  // namespace facereel
