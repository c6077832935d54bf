#include "color/face_grain.h"

#include <algorithm>
#include <cmath>

#include "color/skin_anchors.h"

namespace facereel {
namespace {

// How far a new measure moves the eased one per frame.
constexpr float kGrainEasing = 0.3f;
constexpr size_t kMinDetails = 60;
// For white noise of spread s, a pixel less the mean of its four neighbours has spread s * sqrt(1.25),
// and the median of its size is 0.6745 of that.
constexpr float kMedianToSpread = 1.0f / (0.6745f * 1.1180f);

inline float Grey(const uint8_t* p) {
  return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

}  // namespace

float FaceGrain::Measure(const cv::Mat& rgb, const std::vector<engine::Vector2>& points) {
  if (points.size() < 68 || rgb.channels() < 3 || rgb.depth() != CV_8U) return 0;
  const float width = std::hypot(points[16].x - points[0].x, points[16].y - points[0].y);
  const int r = std::max(2, static_cast<int>(width * 0.04f));
  const int channels = static_cast<int>(rgb.channels());
  details_.clear();
  for (const engine::Vector2& a : SkinAnchors(points)) {
    const int cx = static_cast<int>(a.x), cy = static_cast<int>(a.y);
    for (int y = std::max(1, cy - r); y <= std::min(rgb.rows - 2, cy + r); ++y) {
      const uint8_t* above = rgb.ptr<uint8_t>(y - 1);
      const uint8_t* row = rgb.ptr<uint8_t>(y);
      const uint8_t* below = rgb.ptr<uint8_t>(y + 1);
      for (int x = std::max(1, cx - r); x <= std::min(rgb.cols - 2, cx + r); ++x) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(x) * channels;
        const float around =
            (Grey(row + at - channels) + Grey(row + at + channels) + Grey(above + at) + Grey(below + at)) / 4;
        details_.push_back(std::abs(Grey(row + at) - around));
      }
    }
  }
  if (details_.size() < kMinDetails) return 0;
  const auto middle = details_.begin() + static_cast<ptrdiff_t>(details_.size() / 2);
  std::nth_element(details_.begin(), middle, details_.end());
  return *middle * kMedianToSpread;
}

float FaceGrain::Update(float& grain, const cv::Mat& rgb, const std::vector<engine::Vector2>& points) {
  const float measured = Measure(rgb, points);
  if (measured <= 0) return grain;
  return grain = grain > 0 ? grain + kGrainEasing * (measured - grain) : measured;
}

float ScaledGrainShare(float scale) {
  if (scale <= 1) return 1;
  // Along one axis a drawn pixel mixes two neighbours at weights 1 - t and t, t running through the
  // pixel's fractions; the variance kept is the mean of (1 - t)^2 + t^2, the same again across.
  constexpr int kSteps = 256;
  double kept = 0;
  for (int k = 0; k < kSteps; ++k) {
    const double position = k / static_cast<double>(scale);
    const double t = position - std::floor(position);
    kept += (1 - t) * (1 - t) + t * t;
  }
  kept /= kSteps;
  return static_cast<float>(kept);  // the spread: the square root of kept * kept
}

}  // namespace facereel
