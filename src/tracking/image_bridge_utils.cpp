/*
 * Draws rectangles and landmarks through a few shared helpers, and converts point lists through
 * two templates, one that flattens points into numbers and one that pairs numbers up again. The
 * public overloads mostly choose the types and forward, so a change in a helper reaches several of
 * them at once. Nothing is kept between calls: results go into the caller's image, detector or
 * list.
 */
#include "tracking/image_bridge_utils.h"

#include <charconv>
#include <opencv2/imgproc.hpp>
#include <string>

#include "engine/core/errors.h"

namespace facereel {
namespace {

using engine::Vector2;

const cv::Scalar kTextColor(255, 255, 255, 255);

// Shortest decimal form that reads back as the same double (e.g. 0.25, 1.5e-07).
std::string PlainNumber(double value) {
  // The shortest form of a double takes at most 24 characters, so the fallback below is only a
  // guard.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::to_string(value);
}

// The position is the left end of the text's baseline, so the letters stand above it.
void PutLabel(cv::Mat& img, const std::string& text, cv::Point2d at) {
  cv::putText(img, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.5, kTextColor, 1, cv::LINE_AA);
}

// The far corner is summed before OpenCV rounds to whole pixels: x = 10.4 with w = 20.4 ends at
// 30.8, drawn at 31, where rounding each part first would give 30.
void DrawRect(cv::Mat& img, double x, double y, double w, double h, const cv::Scalar& color, int thickness) {
  cv::rectangle(img, cv::Point2d(x, y), cv::Point2d(x + w, y + h), color, thickness);
}

// This pair of overloads lets DrawLandmarks take either point type without a conversion of the
// whole list.
cv::Point2d AsPoint(const Vector2& p) {
  return {p.x, p.y};
}
cv::Point2d AsPoint(const cv::Point2d& p) {
  return p;
}

// Segments of the 68-point outline: open polylines and closed loops over index ranges.
struct Chain {
  // Both ends are inclusive indices; closed adds one more segment that joins last back to first.
  int first, last;
  bool closed;
};
// Point 30 ends the nose bridge and also starts the lower nose loop, which is what connects the
// two.
constexpr Chain kFaceOutline[] = {
    {0, 16, false},   // jaw
    {27, 30, false},  // nose bridge
    {17, 21, false},  // right brow
    {22, 26, false},  // left brow
    {30, 35, true},   // lower nose
    {36, 41, true},   // right eye
    {42, 47, true},   // left eye
    {48, 59, true},   // outer lips
    {60, 67, true},   // inner lips
};
constexpr int kFivePointSegments[][2] = {{0, 1}, {1, 4}, {4, 3}, {3, 2}};

// The number of points alone selects the drawing style, so a partial 68-point set comes out as
// dots. An empty list draws nothing.
template <typename P>
void DrawLandmarks(cv::Mat& img, const std::vector<P>& points, const cv::Scalar& color, int thickness,
                   bool drawIndexNumbers) {
  // The indices are not checked here; the exact size tests below keep the table entries within the
  // list.
  const auto line = [&](int a, int b) {
    cv::line(img, AsPoint(points[a]), AsPoint(points[b]), color, thickness);
  };
  if (points.size() == 5) {
    for (const auto& s : kFivePointSegments) line(s[0], s[1]);
  } else if (points.size() == 68) {
    for (const Chain& c : kFaceOutline) {
      for (int i = c.first; i < c.last; ++i) line(i, i + 1);
      if (c.closed) line(c.first, c.last);
    }
  } else {
    for (const P& p : points) cv::circle(img, AsPoint(p), 2, color, -1);
  }
  // Written last so that the numbers lie on top of the lines and dots.
  if (drawIndexNumbers) {
    for (size_t i = 0; i < points.size(); ++i) PutLabel(img, std::to_string(i), AsPoint(points[i]));
  }
}

// When the length already matches, the old values stay in place, so every caller must overwrite
// all the elements. Otherwise the whole list is reset to default values.
template <typename P>
std::vector<P>& SizeLike(std::vector<P>& dst, size_t n) {
  if (dst.size() != n) dst.assign(n, P{});
  return dst;
}

// x0, y0, x1, y1, ... from a point list, and back; an odd trailing value is dropped.
template <class P>
std::vector<double>& Flatten(const std::vector<P>& src, std::vector<double>& dst) {
  SizeLike(dst, src.size() * 2);
  // Points (1, 2) and (3, 4) become 1, 2, 3, 4. Float coordinates widen to double without loss.
  for (size_t i = 0; i < src.size(); ++i) {
    dst[2 * i] = src[i].x;
    dst[2 * i + 1] = src[i].y;
  }
  return dst;
}

template <class P>
std::vector<P>& Unflatten(const std::vector<double>& src, std::vector<P>& dst) {
  using Coordinate = decltype(P{}.x);
  SizeLike(dst, src.size() / 2);
  // The bound is the number of whole pairs: five values give two points and the fifth is never
  // read. The casts are needed because braces do not accept a narrowing from double to float.
  for (size_t i = 0; i < dst.size(); ++i)
    dst[i] = {static_cast<Coordinate>(src[2 * i]), static_cast<Coordinate>(src[2 * i + 1])};
  return dst;
}

}  // namespace

void ImageBridgeUtils::SetImage(LandmarkDetector& faceLandmarkDetector, const cv::Mat& imgMat) {
  // The detector is given a pointer, the sizes and the bytes per pixel but no row stride, so gaps
  // between rows would shift every row after the first.
  if (!imgMat.isContinuous())
    throw engine::ArgumentException("imgMat.isContinuous() must be true.", "imgMat");
  faceLandmarkDetector.SetImage(imgMat.data, imgMat.cols, imgMat.rows, static_cast<int>(imgMat.elemSize()));
}

void ImageBridgeUtils::DrawFaceRect(cv::Mat& imgMat, const engine::Rect& rect, const cv::Scalar& color,
                                    int thickness) {
  DrawRect(imgMat, rect.x, rect.y, rect.width, rect.height, color, thickness);
}

void ImageBridgeUtils::DrawFaceRect(cv::Mat& imgMat, const RectDetection& rect, const cv::Scalar& color,
                                    int thickness) {
  const engine::Rect& r = rect.rect;
  // The two baselines lie 15 pixels apart to keep the lines from overlapping. For a box near the
  // top edge they fall outside the image: y = 10 puts this one at -10.
  PutLabel(imgMat, "detection_confidence : " + PlainNumber(rect.detection_confidence), {r.x, r.y - 20.0});
  PutLabel(imgMat, "weight_index : " + std::to_string(rect.weight_index), {r.x, r.y - 5.0});
  DrawRect(imgMat, r.x, r.y, r.width, r.height, color, thickness);
}

void ImageBridgeUtils::DrawFaceRect(cv::Mat& imgMat, const std::vector<double>& rect, const cv::Scalar& color,
                                    int thickness) {
  if (rect.size() > 4)
    PutLabel(imgMat, "detection_confidence : " + PlainNumber(rect[4]), {rect[0], rect[1] - 20});
  // The index is stored as a double here; PlainNumber prints 2.0 as "2", as the detection form
  // does, where std::to_string would give "2.000000".
  if (rect.size() > 5) PutLabel(imgMat, "weight_index : " + PlainNumber(rect[5]), {rect[0], rect[1] - 5});
  // The first four entries are read without a check, so a shorter array must not get this far.
  DrawRect(imgMat, rect[0], rect[1], rect[2], rect[3], color, thickness);
}

void ImageBridgeUtils::DrawFaceLandmark(cv::Mat& imgMat, const std::vector<Vector2>& points,
                                        const cv::Scalar& color, int thickness, bool drawIndexNumbers) {
  DrawLandmarks(imgMat, points, color, thickness, drawIndexNumbers);
}

void ImageBridgeUtils::DrawFaceLandmark(cv::Mat& imgMat, const std::vector<cv::Point2d>& points,
                                        const cv::Scalar& color, int thickness, bool drawIndexNumbers) {
  DrawLandmarks(imgMat, points, color, thickness, drawIndexNumbers);
}

void ImageBridgeUtils::DrawFaceLandmark(cv::Mat& imgMat, const std::vector<double>& points,
                                        const cv::Scalar& color, int thickness, bool drawIndexNumbers) {
  // The style follows the number of pairs, so 136 values are drawn as the 68-point outline. The
  // coordinates pass through single precision on the way.
  DrawLandmarks(imgMat, ConvertArrayToVector2List(points), color, thickness, drawIndexNumbers);
}

// Each returning form starts from an empty list and calls its in-place counterpart, so the two
// cannot give different results.
std::vector<cv::Point2d> ImageBridgeUtils::ConvertVector2ListToPointList(const std::vector<Vector2>& src) {
  std::vector<cv::Point2d> dst;
  ConvertVector2ListToPointList(src, dst);
  return dst;
}

// The returned reference is dst itself, so it is valid only as long as the caller's list. Reusing
// one list for sets of equal length avoids new allocations.
std::vector<cv::Point2d>& ImageBridgeUtils::ConvertVector2ListToPointList(const std::vector<Vector2>& src,
                                                                          std::vector<cv::Point2d>& dst) {
  SizeLike(dst, src.size());
  for (size_t i = 0; i < src.size(); ++i) dst[i] = {src[i].x, src[i].y};
  return dst;
}

std::vector<double> ImageBridgeUtils::ConvertVector2ListToArray(const std::vector<Vector2>& src) {
  std::vector<double> dst;
  ConvertVector2ListToArray(src, dst);
  return dst;
}

std::vector<double>& ImageBridgeUtils::ConvertVector2ListToArray(const std::vector<Vector2>& src,
                                                                 std::vector<double>& dst) {
  return Flatten(src, dst);
}

std::vector<Vector2> ImageBridgeUtils::ConvertPointListToVector2List(const std::vector<cv::Point2d>& src) {
  std::vector<Vector2> dst;
  ConvertPointListToVector2List(src, dst);
  return dst;
}

std::vector<Vector2>& ImageBridgeUtils::ConvertPointListToVector2List(const std::vector<cv::Point2d>& src,
                                                                      std::vector<Vector2>& dst) {
  SizeLike(dst, src.size());
  // Narrowing keeps whole pixel coordinates exact up to 2^24; fractions may be rounded.
  for (size_t i = 0; i < src.size(); ++i)
    dst[i] = {static_cast<float>(src[i].x), static_cast<float>(src[i].y)};
  return dst;
}

std::vector<double> ImageBridgeUtils::ConvertPointListToArray(const std::vector<cv::Point2d>& src) {
  std::vector<double> dst;
  ConvertPointListToArray(src, dst);
  return dst;
}

// Both sides hold doubles, so converting to an array and back through ConvertArrayToPointList
// restores the same values.
std::vector<double>& ImageBridgeUtils::ConvertPointListToArray(const std::vector<cv::Point2d>& src,
                                                               std::vector<double>& dst) {
  return Flatten(src, dst);
}

std::vector<Vector2> ImageBridgeUtils::ConvertArrayToVector2List(const std::vector<double>& src) {
  std::vector<Vector2> dst;
  ConvertArrayToVector2List(src, dst);
  return dst;
}

std::vector<Vector2>& ImageBridgeUtils::ConvertArrayToVector2List(const std::vector<double>& src,
                                                                  std::vector<Vector2>& dst) {
  return Unflatten(src, dst);
}

std::vector<cv::Point2d> ImageBridgeUtils::ConvertArrayToPointList(const std::vector<double>& src) {
  std::vector<cv::Point2d> dst;
  ConvertArrayToPointList(src, dst);
  return dst;
}

// The destination's element type makes Unflatten keep double precision here, unlike the Vector2
// form above.
std::vector<cv::Point2d>& ImageBridgeUtils::ConvertArrayToPointList(const std::vector<double>& src,
                                                                    std::vector<cv::Point2d>& dst) {
  return Unflatten(src, dst);
}

}  // namespace facereel
