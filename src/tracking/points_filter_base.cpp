/*
 * Gives the point filters their shared helpers: a length check that throws, a destination list
 * that ends up with numberOfElements points, and the spread measure by which motion is judged.
 */
#include "tracking/points_filter_base.h"

#include <cmath>
#include <utility>

#include "engine/core/errors.h"

namespace facereel {

// Compares how far points moved, not where to: lengths 1 and 3 have mean 2 and variance (1 + 1) /
// 2 = 1, while two points moving 2 pixels in opposite directions give 0.
double PointsFilterBase::calDistanceDiff(const std::vector<cv::Point2d>& curPoints,
                                         const std::vector<cv::Point2d>& lastPoints) {
  if (curPoints.size() != lastPoints.size()) return 0.0;
  const auto n = static_cast<double>(curPoints.size());
  double sum = 0.0;
  for (std::size_t i = 0; i < curPoints.size(); ++i) {
    const cv::Point2d d = curPoints[i] - lastPoints[i];
    sum += std::sqrt(d.x * d.x + d.y * d.y);
  }
  const double mean = sum / n;
  double squares = 0.0;
  for (std::size_t i = 0; i < curPoints.size(); ++i) {
    const cv::Point2d d = curPoints[i] - lastPoints[i];
    const double diff = std::sqrt(d.x * d.x + d.y * d.y) - mean;
    squares += diff * diff;
  }
  return squares / n;
}

void PointsFilterBase::Swap(std::vector<cv::Point2d>& a, std::vector<cv::Point2d>& b) {
  std::swap(a, b);
}

void PointsFilterBase::Swap(cv::Mat& a, cv::Mat& b) {
  cv::swap(a, b);
}

void PointsFilterBase::CheckSourceLength(const std::vector<engine::Vector2>& srcPoints) const {
  if (srcPoints.size() != static_cast<std::size_t>(numberOfElements))
    throw engine::ArgumentException("The number of elements is different.");
}

std::vector<engine::Vector2>* PointsFilterBase::PrepareDestination(std::vector<engine::Vector2>* dstPoints) {
  if (dstPoints == nullptr) {
    // A fresh list each time, as a caller that passes none expects; the storage is kept.
    ownedDstPoints.assign(static_cast<std::size_t>(numberOfElements), engine::Vector2{});
    return &ownedDstPoints;
  }
  if (dstPoints->size() != static_cast<std::size_t>(numberOfElements)) {
    // Clearing first makes resize fill the whole list with fresh values; resizing alone would keep
    // the old leading points.
    dstPoints->clear();
    dstPoints->resize(static_cast<std::size_t>(numberOfElements));
  }
  return dstPoints;
}

}  // namespace facereel
