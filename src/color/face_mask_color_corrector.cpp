#include "color/face_mask_color_corrector.h"

#include <opencv2/imgproc.hpp>

#include "color/face_mask_shader_utils.h"
#include "engine/core/errors.h"

namespace facereel {
namespace {

constexpr int kContourSize = 9;
// The contour reads jaw, brow and nose points up to the nose tip.
constexpr size_t kNoseTip = 30;
constexpr size_t kContourLandmarks = kNoseTip + 1;

std::shared_ptr<engine::Texture> NewLUTTex() {
  return std::make_shared<engine::Texture>(256, 1, engine::TextureFormat::RGB24, false);
}

// Keeps the mask while the image size stays, so steady frames reuse it.
void FitMask(cv::Mat& mask, const cv::Mat& image) {
  if (!mask.empty() && mask.rows == image.rows && mask.cols == image.cols) return;
  mask.release();
  mask = cv::Mat::zeros(image.rows, image.cols, CV_8UC1);
}

cv::Point Truncated(const cv::Point2d& p) {
  return {static_cast<int>(p.x), static_cast<int>(p.y)};
}

// Bounding rectangle of the contour clipped to the image; (0, 0, 0, 0) when it lies outside.
cv::Rect FaceRegion(const std::array<cv::Point2d, kContourSize>& contour, const cv::Mat& image) {
  std::array<cv::Point, kContourSize> points;
  for (int i = 0; i < kContourSize; ++i) points[i] = Truncated(contour[i]);
  const cv::Rect bounds = cv::boundingRect(cv::Mat(kContourSize, 1, CV_32SC2, points.data()));
  return bounds & cv::Rect(0, 0, image.cols, image.rows);
}

// A view of the region without copying. An empty region gives an empty matrix that keeps the image's
// type, so the channel checks downstream still see what the caller passed.
cv::Mat RegionView(const cv::Mat& image, const cv::Rect& region) {
  if (region.empty()) return cv::Mat(0, 0, image.type());
  return image(region);
}

void FillContour(cv::Mat& maskRegion, const std::array<cv::Point2d, kContourSize>& contour) {
  maskRegion.setTo(cv::Scalar::all(0));
  if (maskRegion.empty()) return;
  std::array<cv::Point, kContourSize> points;
  for (int i = 0; i < kContourSize; ++i) points[i] = Truncated(contour[i]);
  cv::fillConvexPoly(maskRegion, points.data(), kContourSize, cv::Scalar::all(255));
}

// The contour's two lifted brow ends put back on the brows.
void LowerToBrows(const std::vector<engine::Vector2>& p, std::array<cv::Point2d, kContourSize>& contour) {
  contour[7] = {p[26].x, p[26].y};
  contour[8] = {p[17].x, p[17].y};
}

}  // namespace

void FaceMaskColorCorrector::CreateLUTTex(int id) {
  if (!LUTTexDict.contains(id)) LUTTexDict.emplace(id, NewLUTTex());
}

std::shared_ptr<engine::Texture> FaceMaskColorCorrector::UpdateLUTTex(
    int id, const cv::Mat& src, const cv::Mat& dst, const std::vector<engine::Vector2>& src_landmarkPoints,
    const std::vector<engine::Vector2>& dst_landmarkPoints) {
  FitMask(src_mask, src);
  FitMask(dst_mask, dst);

  GetFacialContourPoints(src_landmarkPoints, src_facialContourPoints);
  GetFacialContourPoints(dst_landmarkPoints, dst_facialContourPoints);
  if (skinMatching_) {
    // The skin ends at the brows: above them a face in a frame is as often hair as forehead.
    LowerToBrows(src_landmarkPoints, src_facialContourPoints);
    LowerToBrows(dst_landmarkPoints, dst_facialContourPoints);
  }

  const cv::Rect srcRegion = FaceRegion(src_facialContourPoints, src);
  const cv::Rect dstRegion = FaceRegion(dst_facialContourPoints, dst);
  const cv::Mat srcView = RegionView(src, srcRegion);
  const cv::Mat dstView = RegionView(dst, dstRegion);
  cv::Mat srcMaskView = RegionView(src_mask, srcRegion);
  cv::Mat dstMaskView = RegionView(dst_mask, dstRegion);

  GetPointsInFrame(srcMaskView, src_facialContourPoints, src_facialContourPoints);
  GetPointsInFrame(dstMaskView, dst_facialContourPoints, dst_facialContourPoints);
  FillContour(srcMaskView, src_facialContourPoints);
  FillContour(dstMaskView, dst_facialContourPoints);

  auto& texture = LUTTexDict[id];
  if (!texture) texture = NewLUTTex();
  if (skinMatching_) {
    CutFeatures(srcMaskView, src_landmarkPoints);
    CutFeatures(dstMaskView, dst_landmarkPoints);
    FaceMaskShaderUtils::CalculateSmoothLUT(srcView, dstView, &srcMaskView, &dstMaskView, *texture);
  } else {
    FaceMaskShaderUtils::CalculateLUT(srcView, dstView, &srcMaskView, &dstMaskView, *texture);
  }
  return texture;
}

void FaceMaskColorCorrector::CutFeatures(cv::Mat& maskRegion, const std::vector<engine::Vector2>& points) {
  if (maskRegion.empty() || points.size() < 68) return;
  cv::Size wholeSize;
  cv::Point offset;
  maskRegion.locateROI(wholeSize, offset);
  // Each feature's polygon widened by half about its centre, to take in its rim of lashes and shadow.
  constexpr float kWiden = 1.5f;
  for (const auto& [first, last] :
       {std::pair{17, 21}, std::pair{22, 26}, std::pair{36, 41}, std::pair{42, 47}, std::pair{48, 59}}) {
    engine::Vector2 centre{0, 0};
    for (int i = first; i <= last; ++i) centre = centre + points[i];
    centre = centre * (1.0f / static_cast<float>(last - first + 1));
    // The points run round the feature (a brow: along its arc, closed by the chord), so the polygon is
    // convex as it stands.
    std::array<cv::Point, 12> polygon;
    int n = 0;
    for (int i = first; i <= last; ++i) {
      const engine::Vector2 p = centre + (points[i] - centre) * kWiden;
      polygon[n++] = {static_cast<int>(p.x) - offset.x, static_cast<int>(p.y) - offset.y};
    }
    cv::fillConvexPoly(maskRegion, polygon.data(), n, cv::Scalar::all(0));
  }
}

void FaceMaskColorCorrector::DeleteLUTTex(int id) {
  LUTTexDict.erase(id);
}

std::shared_ptr<engine::Texture> FaceMaskColorCorrector::GetLUTTex(int id) const {
  const auto it = LUTTexDict.find(id);
  return it == LUTTexDict.end() ? nullptr : it->second;
}

void FaceMaskColorCorrector::GetFacialContourPoints(const std::vector<engine::Vector2>& landmark_points,
                                                    std::span<cv::Point2d> dst_points) {
  if (landmark_points.size() < kContourLandmarks)
    throw engine::ArgumentException("Invalid landmark_points.", "landmark_points");
  if (dst_points.size() != kContourSize) throw engine::ArgumentException("Invalid points.", "dst_points");

  const auto& p = landmark_points;
  const engine::Vector2 noseLength = p[27] - p[kNoseTip];
  const engine::Vector2 contour[kContourSize] = {
      p[0], p[3], p[5], p[8], p[11], p[13], p[16], p[26] + noseLength, p[17] + noseLength};
  for (int i = 0; i < kContourSize; ++i) dst_points[i] = {contour[i].x, contour[i].y};
}

void FaceMaskColorCorrector::GetPointsInFrame(const cv::Mat& frame, std::span<const cv::Point2d> points,
                                              std::span<cv::Point2d> dst_points) {
  if (points.size() != dst_points.size())
    throw engine::ArgumentException("points.Length != dst_points.Length", "dst_points");
  cv::Size wholeSize;
  cv::Point offset;
  if (!frame.empty()) frame.locateROI(wholeSize, offset);
  for (size_t i = 0; i < points.size(); ++i) dst_points[i] = points[i] - cv::Point2d(offset);
}

void FaceMaskColorCorrector::Reset() {
  LUTTexDict.clear();
}

void FaceMaskColorCorrector::Dispose() {
  src_mask.release();
  dst_mask.release();
  Reset();
}

}  // namespace facereel
