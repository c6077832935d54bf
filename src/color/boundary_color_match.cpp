#include "color/boundary_color_match.h"

#include <algorithm>
#include <cmath>

namespace facereel {
namespace {

using engine::Vector2;
using engine::Vector3;

constexpr int kJawPoints = 17;
constexpr int kNoseTip = 30;
constexpr int kNoseBridge = 27, kLastFeature = 67;  // nose, eyes and mouth
constexpr int kMinFixed = 5;
// How far inside the outline, towards the nose tip, the two colours are compared: on the skin, clear
// of the feathered edge.
constexpr float kInset = 0.15f;
// A jaw sample further than this from the median difference (0..255 units) is taken as something in
// front of the face (a hand, hair, a beard) and clamped.
constexpr float kOutlier = 30.0f;
// Applied after the outlier clamp: with a median of 60, a sample of 120 is first cut to 90 and
// then to 80.
constexpr float kMaxOffset = 80.0f;
// Share of the remaining gap closed by each call: an offset of 10 heading for 20 shows 13 next.
constexpr float kEasing = 0.3f;
// Sweeps over the mesh. The number is fixed, with no convergence test, so the cost per face stays
// predictable.
constexpr int kIterations = 80;

// Mean colour of the square of radius r round p; false when the square is not wholly inside.
bool MeanAround(const cv::Mat& image, Vector2 p, int r, cv::Vec3f& out) {
  const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
  // Refusing a square that is cut by the border keeps the reads in bounds and the divisor below
  // equal to the number of pixels summed.
  if (x - r < 0 || y - r < 0 || x + r >= image.cols || y + r >= image.rows) return false;
  const int channels = image.channels();
  cv::Vec3f sum(0, 0, 0);
  for (int j = y - r; j <= y + r; ++j) {
    const uint8_t* px = image.ptr<uint8_t>(j) + static_cast<ptrdiff_t>(x - r) * channels;
    for (int i = -r; i <= r; ++i, px += channels) sum += cv::Vec3f(px[0], px[1], px[2]);
  }
  out = sum * (1.0f / static_cast<float>((2 * r + 1) * (2 * r + 1)));
  return true;
}

// Takes a mask colour through the table first and the matrix second, the order in which the matrix
// was fitted. A table of another shape is ignored. The matrix is defined for colours in 0..1 while
// c is in 0..255, so only its constant column needs the factor: an entry of 0.1 there adds 25.5.
cv::Vec3f Corrected(cv::Vec3f c, const engine::Texture* table, const ColorMatrix* matrix) {
  if (table && table->width() == 256 && table->height() == 1 &&
      table->format() == engine::TextureFormat::RGB24)
    for (int k = 0; k < 3; ++k)
      c[k] = table->row(0)[std::clamp(static_cast<int>(std::lround(c[k])), 0, 255) * 3 + k];
  if (matrix) {
    cv::Vec3f out;
    for (int k = 0; k < 3; ++k)
      out[k] =
          (*matrix)[k][0] * c[0] + (*matrix)[k][1] * c[1] + (*matrix)[k][2] * c[2] + (*matrix)[k][3] * 255;
    c = out;
  }
  for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k], 0.0f, 255.0f);
  return c;
}

float Width(const std::vector<Vector2>& p) {
  return std::hypot(p[16].x - p[0].x, p[16].y - p[0].y);
}

// Each channel's jaw differences are clamped to within kOutlier of their median, and to kMaxOffset.
void ClampJawOutliers(std::vector<cv::Vec3f>& solved, const std::vector<bool>& fixed) {
  for (int k = 0; k < 3; ++k) {
    float values[kJawPoints];
    int n = 0;
    for (int i = 0; i < kJawPoints; ++i)
      if (fixed[i]) values[n++] = solved[i][k];
    std::nth_element(values, values + n / 2, values + n);
    const float median = values[n / 2];
    for (int i = 0; i < kJawPoints; ++i)
      if (fixed[i])
        solved[i][k] = std::clamp(std::clamp(solved[i][k], median - kOutlier, median + kOutlier), -kMaxOffset,
                                  kMaxOffset);
  }
}

// The vertices not fixed relax to the mean of their neighbours.
void Relax(std::vector<cv::Vec3f>& solved, const std::vector<bool>& fixed,
           const std::vector<std::vector<int>>& neighbours) {
  for (int it = 0; it < kIterations; ++it)
    for (size_t i = 0; i < solved.size(); ++i) {
      if (fixed[i] || neighbours[i].empty()) continue;
      cv::Vec3f sum(0, 0, 0);
      for (int j : neighbours[i]) sum += solved[j];
      solved[i] = sum * (1.0f / static_cast<float>(neighbours[i].size()));
    }
}

}  // namespace

// The lists are kept until the triangles or the vertex count change, as comparing indices is
// cheaper than rebuilding. Each edge is linked both ways.
void BoundaryColorMatch::BuildNeighbours(const std::vector<int>& triangles, size_t count) {
  if (builtFrom_ == triangles && neighbours_.size() == count) return;
  builtFrom_ = triangles;
  neighbours_.assign(count, {});
  const auto link = [&](int a, int b) {
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= count || static_cast<size_t>(b) >= count) return;
    auto& n = neighbours_[a];
    // An edge shared by two triangles arrives twice; entering it once keeps that neighbour from
    // counting double in the mean.
    if (std::find(n.begin(), n.end(), b) == n.end()) n.push_back(b);
  };
  for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    for (int k = 0; k < 3; ++k) {
      link(triangles[t + k], triangles[t + (k + 1) % 3]);
      link(triangles[t + (k + 1) % 3], triangles[t + k]);
    }
}

const std::vector<Vector3>& BoundaryColorMatch::Update(
    std::vector<Vector3>& shown, const cv::Mat& maskImage, const cv::Mat& frame,
    const std::vector<Vector2>& maskPoints, const std::vector<Vector2>& framePoints,
    const std::vector<int>& triangles, const engine::Texture* table, const ColorMatrix* matrix) {
  const size_t count = framePoints.size();
  const bool fresh = shown.size() != count;
  if (fresh) shown.assign(count, Vector3{0, 0, 0});
  if (count < 68 || maskPoints.size() != count || maskImage.channels() < 3 || frame.channels() < 3 ||
      maskImage.depth() != CV_8U || frame.depth() != CV_8U)
    return shown;
  BuildNeighbours(triangles, count);

  // The differences just inside the jaw line.
  const float frameWidth = Width(framePoints), maskWidth = Width(maskPoints);
  const int r = std::max(1, static_cast<int>(frameWidth * 0.03f));
  const int maskR =
      std::max(1, static_cast<int>(static_cast<float>(r) * maskWidth / std::max(1.0f, frameWidth)));
  solved_.assign(count, cv::Vec3f(0, 0, 0));
  fixed_.assign(count, false);
  int fixedCount = 0;
  for (int i = 0; i < kJawPoints; ++i) {
    const Vector2 f = framePoints[i] + (framePoints[kNoseTip] - framePoints[i]) * kInset;
    const Vector2 m = maskPoints[i] + (maskPoints[kNoseTip] - maskPoints[i]) * kInset;
    cv::Vec3f inFrame, inMask;
    if (!MeanAround(frame, f, r, inFrame) || !MeanAround(maskImage, m, maskR, inMask)) continue;
    solved_[i] = inFrame - Corrected(inMask, table, matrix);
    fixed_[i] = true;
    ++fixedCount;
  }
  if (fixedCount >= kMinFixed) {
    ClampJawOutliers(solved_, fixed_);
    // The colour transfer has matched the face's middle already: the nose, the eyes and the mouth
    // hold no offset, and the membrane falls from the jaw's differences to none there. An offset
    // spread over the features would fade the photo's eyes and mouth towards the frame's colours.
    for (int i = kNoseBridge; i <= kLastFeature; ++i) fixed_[i] = true;
    Relax(solved_, fixed_, neighbours_);
  } else {
    std::fill(solved_.begin(), solved_.end(), cv::Vec3f(0, 0, 0));
  }
  const float ease = fresh ? 1.0f : kEasing;
  for (size_t i = 0; i < count; ++i) {
    Vector3& v = shown[i];
    v.x += ease * (solved_[i][0] - v.x);
    v.y += ease * (solved_[i][1] - v.y);
    v.z += ease * (solved_[i][2] - v.z);
  }
  return shown;
}

}  // namespace facereel
