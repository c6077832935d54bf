/*
 * Carries a detected box along with a face's landmark fit. Fitted stores the box's placing
 * relative to the fit, and NextBox applies the stored placing to the latest fit, whether or not
 * that frame had a detected box.
 */
#include "compositor/followed_face_boxes.h"

#include <algorithm>

namespace facereel {
namespace {

cv::Point2f Centre(const cv::Rect2f& r) {
  return {r.x + r.width / 2, r.y + r.height / 2};
}

}  // namespace

cv::Rect2f LandmarkBox(const std::vector<engine::Vector2>& points) {
  if (points.empty()) return {};
  float x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
  for (size_t k = 1; k < std::min<size_t>(points.size(), 68); ++k) {
    x0 = std::min(x0, points[k].x), x1 = std::max(x1, points[k].x);
    y0 = std::min(y0, points[k].y), y1 = std::max(y1, points[k].y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

void FollowedFaceBox::Fitted(const cv::Rect2f& fit, const std::optional<cv::Rect>& detectedBox) {
  fit_ = fit.width > 0 ? fit : cv::Rect2f();
  // Without a fit or a box the earlier placing stays, ready for the next usable fit.
  if (fit_.width <= 0 || !detectedBox) return;
  const cv::Point2f fitCentre = Centre(fit_), box = Centre(cv::Rect2f(*detectedBox));
  dx_ = (box.x - fitCentre.x) / fit_.width;
  dy_ = (box.y - fitCentre.y) / fit_.width;
  // Both sizes are in fit widths: a box 120 wide on a fit of 100 stores 1.2, and a later fit of
  // 110 gives 132.
  w_ = static_cast<float>(detectedBox->width) / fit_.width;
  h_ = static_cast<float>(detectedBox->height) / fit_.width;
  placed_ = true;
}

std::optional<cv::Rect> FollowedFaceBox::NextBox() const {
  if (!placed_ || fit_.width <= 0) return std::nullopt;
  const cv::Point2f centre = Centre(fit_);
  const float side = fit_.width, w = w_ * side, h = h_ * side;
  return cv::Rect(cvRound(centre.x + dx_ * side - w / 2), cvRound(centre.y + dy_ * side - h / 2), cvRound(w),
                  cvRound(h));
}

}  // namespace facereel
