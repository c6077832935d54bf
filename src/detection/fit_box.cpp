/*
 * Takes the extremes of a face's first 68 points in one pass and stretches them into a box.
 */
#include "detection/fit_box.h"

#include <algorithm>

namespace facereel {

engine::Rect FitBoxOf(const std::vector<engine::Vector2>& points) {
  float left = points[0].x, right = left, top = points[0].y, bottom = top;
  for (size_t k = 1; k < 68; ++k) {
    left = std::min(left, points[k].x), right = std::max(right, points[k].x);
    top = std::min(top, points[k].y), bottom = std::max(bottom, points[k].y);
  }
  // Points spanning 0 to 100 both ways give x -5, y -15.4, 110 x 107.5, ending at 92.1, above the
  // lowest point.
  const float width = 1.1f * (right - left), height = 1.075f * (bottom - top);
  return {(left + right) / 2 - width / 2, top - 0.154f * (bottom - top), width, height};
}

}  // namespace facereel
