#pragma once
// Dead-band filter: every point is held still until its fitted position has moved more than
// diffLawPass pixels away, then it jumps onto the fitted position.
#include <vector>

#include "tracking/points_filter_base.h"

namespace facereel {

class LowPassPointsFilter : public PointsFilterBase {
 public:
  explicit LowPassPointsFilter(int numberOfElements);

  // The first call returns the source points; later calls return the held points. Debug marks (radius-1
  // filled circles, in the frame's channel order): first call blue, held points red, jumped points green.
  std::vector<engine::Vector2>* Process(cv::Mat& img, const std::vector<engine::Vector2>* srcPoints,
                                        std::vector<engine::Vector2>* dstPoints = nullptr,
                                        bool drawDebugPoints = false) override;
  void Reset() override;
  void Dispose() override;

  double diffLawPass = 2.0;

 private:
  bool flag = false;
  std::vector<engine::Vector2> lastPoints;
};

}  // namespace facereel
