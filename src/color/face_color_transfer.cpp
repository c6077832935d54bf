/*
 * Skin colours are sampled at the same facial places in two images, the source's optionally taken
 * through a lookup table, and one affine colour matrix is fitted from them. Fit moves the source
 * samples to the destination's mean and spread in CIELAB, then finds by least squares the RGB
 * matrix that comes closest to that move. Update blends this fit into the matrix kept in the
 * caller's Face and stores it in that face's texture. The sample buffers are shared by successive
 * calls, so one object must not run two updates at once.
 */
#include "color/face_color_transfer.h"

#include <algorithm>
#include <cmath>

#include "color/cie_lab.h"
#include "color/skin_anchors.h"

namespace facereel {
namespace {

using engine::Vector2;

constexpr int kAnchors = kSkinAnchors;
constexpr int kPerAnchor = 9;
// 36 samples, as many as four wholly visible anchors give, though they may come from more anchors
// partly outside the image.
constexpr int kMinSamples = 4 * kPerAnchor;
// How far a new fit moves the shown one per frame: steadies it against the landmarks' jitter.
constexpr float kEasing = 0.3f;
// Pull of the fitted matrix towards the identity, per sample: skin colours vary mostly in lightness,
// so the fit alone would be free to do anything to colours far from skin.
constexpr double kRidgePerSample = 0.01;

// Fills samples (kAnchors * kPerAnchor rows, CV_32FC3) from the start; returns how many were inside.
int Sample(const cv::Mat& image, const std::vector<Vector2>& points, cv::Mat& samples) {
  samples.create(kAnchors * kPerAnchor, 1, CV_32FC3);
  if (points.size() < 68 || image.channels() < 3 || image.depth() != CV_8U) return 0;
  const float width = std::hypot(points[16].x - points[0].x, points[16].y - points[0].y);
  // A face 210 pixels wide gives r = 6, so offsets -6, 0 and 6. The floor of 1 matters because the
  // loops step by r and would never end at 0.
  const int r = std::max(1, static_cast<int>(width * 0.03f));
  const int channels = image.channels();
  int n = 0;
  for (const Vector2& a : SkinAnchors(points))
    for (int dy = -r; dy <= r; dy += r)
      for (int dx = -r; dx <= r; dx += r) {
        const int x = static_cast<int>(a.x) + dx, y = static_cast<int>(a.y) + dy;
        if (x < 0 || y < 0 || x >= image.cols || y >= image.rows) continue;
        const uint8_t* px = image.ptr<uint8_t>(y) + static_cast<ptrdiff_t>(x) * channels;
        // Points outside are skipped without a gap, so only the first n rows are valid and row i
        // of the two images need not be the same place. Fit allows this, as it takes only mean and
        // spread from the destination.
        samples.at<cv::Vec3f>(n++) = cv::Vec3f(px[0], px[1], px[2]) * (1.0f / 255);
      }
  return n;
}

}  // namespace

void WriteColorMatrix(const ColorMatrix& m, engine::Texture& texture) {
  uint8_t* out = texture.row(0);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) {
      // The 16-bit range holds -8 to just under 8; 1.0 becomes 4096, stored as bytes 0 and 16.
      const long q = std::clamp(std::lround(m[c][k] * 4096.0f), -32768L, 32767L);
      const auto u = static_cast<uint16_t>(static_cast<int16_t>(q));
      *out++ = static_cast<uint8_t>(u & 0xFF);
      *out++ = static_cast<uint8_t>(u >> 8);
    }
  texture.Apply();
}

ColorMatrix FaceColorTransfer::Fit(const cv::Mat& srcSamples, const cv::Mat& dstSamples) {
  cv::Mat srcLab, dstLab, target;
  SrgbToLab(srcSamples, srcLab);
  SrgbToLab(dstSamples, dstLab);
  cv::Scalar srcMean, srcSpread, dstMean, dstSpread;
  cv::meanStdDev(srcLab, srcMean, srcSpread);
  cv::meanStdDev(dstLab, dstMean, dstSpread);
  cv::Vec3f scale, shift;
  for (int k = 0; k < 3; ++k) {
    // Spreads of 4 and 12 ask for 3 and get 2. A nearly flat channel is only shifted, which avoids
    // dividing by about zero.
    const double s = srcSpread[k] > 1e-3 ? std::clamp(dstSpread[k] / srcSpread[k], 0.5, 2.0) : 1.0;
    scale[k] = static_cast<float>(s);
    shift[k] = static_cast<float>(dstMean[k] - s * srcMean[k]);
  }
  cv::Mat moved = srcLab.clone();
  for (int i = 0; i < moved.rows; ++i) {
    cv::Vec3f& v = moved.at<cv::Vec3f>(i);
    for (int k = 0; k < 3; ++k) v[k] = v[k] * scale[k] + shift[k];
  }
  LabToSrgb(moved, target);

  // Least squares with a pull towards the identity: (X'X + l D) w_c = X'T_c + l D e_c.
  const int n = srcSamples.rows;
  // Scaled by n so that the pull weighs the same against few samples as against many.
  const double ridge = kRidgePerSample * n;
  cv::Matx44d xtx = cv::Matx44d::zeros();
  cv::Matx<double, 4, 3> xtt = cv::Matx<double, 4, 3>::zeros();
  for (int i = 0; i < n; ++i) {
    const cv::Vec3f s = srcSamples.at<cv::Vec3f>(i), t = target.at<cv::Vec3f>(i);
    const double x[4] = {s[0], s[1], s[2], 1.0};
    for (int a = 0; a < 4; ++a) {
      for (int b = 0; b < 4; ++b) xtx(a, b) += x[a] * x[b];
      for (int c = 0; c < 3; ++c) xtt(a, c) += x[a] * t[c];
    }
  }
  // The offset row is left unpulled. Its diagonal entry is n, so with any samples the system stays
  // positive definite for Cholesky, even if they all share one colour.
  for (int a = 0; a < 3; ++a) {
    xtx(a, a) += ridge;
    xtt(a, a) += ridge;
  }
  cv::Matx<double, 4, 3> w;
  cv::solve(xtx, xtt, w, cv::DECOMP_CHOLESKY);
  ColorMatrix m;
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) m[c][k] = static_cast<float>(w(k, c));
  return m;
}

std::shared_ptr<engine::Texture> FaceColorTransfer::Update(Face& face, const cv::Mat& src, const cv::Mat& dst,
                                                           const std::vector<Vector2>& srcPoints,
                                                           const std::vector<Vector2>& dstPoints,
                                                           const engine::Texture* table) {
  if (!face.texture) {
    face.texture = std::make_shared<engine::Texture>(kColorMatrixTexWidth, 1, engine::TextureFormat::R8);
    face.matrix = kIdentityColorMatrix;
    WriteColorMatrix(face.matrix, *face.texture);
  }
  const int ns = Sample(src, srcPoints, srcSamples_), nd = Sample(dst, dstPoints, dstSamples_);
  // Leaving fitted untouched lets a new face still take its first real fit whole.
  if (ns < kMinSamples || nd < kMinSamples) return face.texture;
  if (table && table->width() == 256 && table->height() == 1 &&
      table->format() == engine::TextureFormat::RGB24)
    for (int i = 0; i < ns; ++i) {
      cv::Vec3f& s = srcSamples_.at<cv::Vec3f>(i);
      for (int c = 0; c < 3; ++c) s[c] = table->row(0)[std::lround(s[c] * 255) * 3 + c] / 255.0f;
    }
  const ColorMatrix fit = Fit(srcSamples_.rowRange(0, ns), dstSamples_.rowRange(0, nd));
  // An entry at 1.0 with a fit of 1.2 moves to 1.06.
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k)
      face.matrix[c][k] =
          face.fitted ? face.matrix[c][k] + kEasing * (fit[c][k] - face.matrix[c][k]) : fit[c][k];
  face.fitted = true;
  WriteColorMatrix(face.matrix, *face.texture);
  return face.texture;
}

}  // namespace facereel
