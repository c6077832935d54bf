/*
 * Stores a detected box relative to the landmark fit of the same frame and rebuilds it from later
 * fits, so NextBox depends on an earlier Fitted call that had both.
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

void FollowedFaceBoxes::Fitted(int id, const cv::Rect2f& fit, const std::optional<cv::Rect>& detectedBox) {
  Face& face = faces_[id];
  // A fit without width replaces the old one but leaves the placing, so the next usable fit is
  // enough for NextBox.
  face.fit = fit.width > 0 ? fit : cv::Rect2f();
  if (face.fit.width <= 0 || !detectedBox) return;
  const cv::Point2f fitCentre = Centre(face.fit), box = Centre(cv::Rect2f(*detectedBox));
  // Both axes use the fit's width: a 120 x 120 box centred 10 pixels straight above the centre of
  // a 100-wide fit gives dy -0.1, w and h 1.2.
  face.dx = (box.x - fitCentre.x) / face.fit.width;
  face.dy = (box.y - fitCentre.y) / face.fit.width;
  face.w = static_cast<float>(detectedBox->width) / face.fit.width;
  face.h = static_cast<float>(detectedBox->height) / face.fit.width;
  face.placed = true;
}

std::optional<cv::Rect> FollowedFaceBoxes::NextBox(int id) const {
  const auto it = faces_.find(id);
  if (it == faces_.end() || !it->second.placed || it->second.fit.width <= 0) return std::nullopt;
  const Face& face = it->second;
  const cv::Point2f centre = Centre(face.fit);
  const float side = face.fit.width, w = face.w * side, h = face.h * side;
  // With that placing, a 50-wide fit centred at (300, 100) gives a 60 x 60 box at (270, 65).
  return cv::Rect(cvRound(centre.x + face.dx * side - w / 2), cvRound(centre.y + face.dy * side - h / 2),
                  cvRound(w), cvRound(h));
}

}  // namespace facereel
