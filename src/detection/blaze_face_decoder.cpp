/*
 * Converts the network's numbers into scored boxes and then reduces overlapping boxes to one per
 * face. DecodeBlazeFaceGrid handles one anchor grid at a time and appends to its output, so the
 * results of several grids or runs can be gathered before MergeOverlappingDetections sees them.
 * Merging compares boxes directly, so they must share one coordinate system by then.
 */
#include "detection/blaze_face_decoder.h"

#include <algorithm>
#include <cmath>

namespace facereel {
namespace {

float Sigmoid(float logit) {
  // Logits far outside this range would overflow exp without changing the score.
  return 1.0f / (1.0f + std::exp(-std::clamp(logit, -80.0f, 80.0f)));
}

// Two 10 x 10 boxes shifted by 5 along one side share 50 of 150, which is 0.33. Boxes without area
// give 0 instead of a division by zero.
float Overlap(const cv::Rect2f& a, const cv::Rect2f& b) {
  const float common = (a & b).area();
  const float joint = a.area() + b.area() - common;
  return joint > 0 ? common / joint : 0.0f;
}

}  // namespace

AnchorGrid AnchorGridFor(int anchors) {
  if (anchors == 16 * 16 * 2) return {16, 2};
  if (anchors == 8 * 8 * 6) return {8, 6};
  return {};
}

void DecodeBlazeFaceGrid(const float* scores, const float* boxes, int anchors, float minScore,
                         std::vector<BlazeFaceDetection>& out) {
  const AnchorGrid grid = AnchorGridFor(anchors);
  // An unknown anchor count adds nothing, and stops here before the division by cellsPerSide.
  if (grid.cellsPerSide == 0) return;
  const float cell = static_cast<float>(kBlazeFaceInputSize) / static_cast<float>(grid.cellsPerSide);
  for (int i = 0; i < anchors; ++i) {
    const float score = Sigmoid(scores[i]);
    if (score < minScore) continue;
    // In the 512 grid anchor 35 belongs to cell 17, which is column 1, row 1, with its centre at
    // (12, 12).
    const int c = i / grid.anchorsPerCell;
    const int column = c % grid.cellsPerSide, row = c / grid.cellsPerSide;
    const float ax = (static_cast<float>(column) + 0.5f) * cell, ay = (static_cast<float>(row) + 0.5f) * cell;
    const float* v = boxes + static_cast<ptrdiff_t>(i) * kBlazeFaceValuesPerAnchor;
    BlazeFaceDetection d;
    d.score = score;
    d.box = {ax + v[0] - v[2] / 2, ay + v[1] - v[3] / 2, v[2], v[3]};
    for (int k = 0; k < 6; ++k) d.keypoints[k] = {ax + v[4 + 2 * k], ay + v[5 + 2 * k]};
    out.push_back(d);
  }
}

std::vector<BlazeFaceDetection> MergeOverlappingDetections(std::vector<BlazeFaceDetection> detections,
                                                           float minOverlap) {
  // The stable sort keeps equal scores in their incoming order, so the same input gives the same
  // merge.
  std::stable_sort(
      detections.begin(), detections.end(),
      [](const BlazeFaceDetection& a, const BlazeFaceDetection& b) { return a.score > b.score; });
  std::vector<BlazeFaceDetection> merged;
  std::vector<bool> used(detections.size(), false);
  for (size_t i = 0; i < detections.size(); ++i) {
    if (used[i]) continue;
    const BlazeFaceDetection& best = detections[i];
    double weight = 0, x = 0, y = 0, w = 0, h = 0;
    std::array<cv::Point2d, 6> points{};
    for (size_t j = i; j < detections.size(); ++j) {
      // Overlap is measured against the best box, not the growing average, so a chain of boxes
      // cannot drift away from it. The best one itself skips the test, as a box without area
      // overlaps itself by 0.
      if (used[j] || (j != i && Overlap(best.box, detections[j].box) <= minOverlap)) continue;
      used[j] = true;
      const BlazeFaceDetection& d = detections[j];
      weight += d.score;
      // Scores 0.9 and 0.6 at x 10 and 20 give (9 + 12) / 1.5 = 14.
      x += d.score * d.box.x, y += d.score * d.box.y, w += d.score * d.box.width, h += d.score * d.box.height;
      for (int k = 0; k < 6; ++k) points[k] += cv::Point2d(d.keypoints[k]) * d.score;
    }
    BlazeFaceDetection m;
    m.score = best.score;
    m.box = cv::Rect2f(static_cast<float>(x / weight), static_cast<float>(y / weight),
                       static_cast<float>(w / weight), static_cast<float>(h / weight));
    for (int k = 0; k < 6; ++k) m.keypoints[k] = cv::Point2f(points[k] * (1.0 / weight));
    merged.push_back(m);
  }
  return merged;
}

}  // namespace facereel
