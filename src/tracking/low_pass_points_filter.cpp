/*
 * Steadies landmark points by remembering, for each one, the last position it was allowed to take.
 * The first call after construction or Reset fills that memory from the source; later calls
 * measure each source point against its remembered position, output the remembered one and replace
 * it only on a large enough move. Points are decided independently, so some may jump while the
 * rest hold.
 */
#include "tracking/low_pass_points_filter.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace facereel {

namespace {
const cv::Scalar kFirstColor(0, 0, 255, 255);
const cv::Scalar kHeldColor(255, 0, 0, 255);
const cv::Scalar kJumpColor(0, 255, 0, 255);

void DrawMark(cv::Mat& img, engine::Vector2 p, const cv::Scalar& color) {
  cv::circle(img, cv::Point(cvRound(p.x), cvRound(p.y)), 1, color, -1);
}
}  // namespace

// Clamped because a negative count would convert to a huge std::size_t.
LowPassPointsFilter::LowPassPointsFilter(int numberOfElements)
    : PointsFilterBase(numberOfElements),
      lastPoints(static_cast<std::size_t>(std::max(numberOfElements, 0))) {}

std::vector<engine::Vector2>* LowPassPointsFilter::Process(cv::Mat& img,
                                                           const std::vector<engine::Vector2>* srcPoints,
                                                           std::vector<engine::Vector2>* dstPoints,
                                                           bool drawDebugPoints) {
  if (srcPoints == nullptr) return dstPoints;
  CheckSourceLength(*srcPoints);
  dstPoints = PrepareDestination(dstPoints);
  const std::vector<engine::Vector2>& src = *srcPoints;
  std::vector<engine::Vector2>& dst = *dstPoints;

  if (!flag) {
    for (std::size_t i = 0; i < src.size(); ++i) {
      const engine::Vector2 p = src[i];
      lastPoints[i] = p;
      dst[i] = p;
      if (drawDebugPoints) DrawMark(img, p, kFirstColor);
    }
    flag = true;
    return dstPoints;
  }

  for (std::size_t i = 0; i < src.size(); ++i) {
    const engine::Vector2 p = src[i];
    const double dx = p.x - lastPoints[i].x;
    const double dy = p.y - lastPoints[i].y;
    // Strictly greater: at 2.0 a move of (2, 0) is held, while (2, 1), about 2.24 pixels, jumps.
    // The distance runs from the held position, so slow drift adds up until it gets through.
    if (std::sqrt(dx * dx + dy * dy) > diffLawPass) {
      lastPoints[i] = p;
      if (drawDebugPoints) DrawMark(img, p, kJumpColor);
    } else if (drawDebugPoints) {
      DrawMark(img, lastPoints[i], kHeldColor);
    }
    dst[i] = lastPoints[i];
  }
  return dstPoints;
}

void LowPassPointsFilter::Reset() {
  flag = false;
  std::fill(lastPoints.begin(), lastPoints.end(), engine::Vector2{});
}

void LowPassPointsFilter::Dispose() {
  lastPoints.clear();
}

}  // namespace facereel
