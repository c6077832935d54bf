#pragma once
// Per-face colour correction: for every tracked face a 256 x 1 RGB24 lookup table that maps the mask
// image's face colours onto the colours of the face it covers in the current frame.
#include <array>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace facereel {

class FaceMaskColorCorrector {
 public:
  FaceMaskColorCorrector() = default;
  virtual ~FaceMaskColorCorrector() = default;
  FaceMaskColorCorrector(const FaceMaskColorCorrector&) = delete;
  FaceMaskColorCorrector& operator=(const FaceMaskColorCorrector&) = delete;

  // Ensures a table texture exists for id; an existing one is kept as it is.
  virtual void CreateLUTTex(int id);

  // Requires: src and dst are 8-bit images with at least 3 channels; each landmark list holds the 68
  //   points of its own image (at least 31 points: the contour reads up to the nose tip, point 30).
  // Ensures: the texture for id (created if missing) holds the table mapping src's face region onto
  //   dst's face region, the regions being the face contours clipped to their images; it is returned.
  //   A face with no visible pixel (contour off the image or degenerate) gets the identity table.
  //   The masks are kept while the image sizes stay, so steady frames allocate no image memory.
  // Throws engine::ArgumentException as CalculateLUT does, and "Invalid landmark_points." for a short
  //   landmark list.
  virtual std::shared_ptr<engine::Texture> UpdateLUTTex(
      int id, const cv::Mat& src, const cv::Mat& dst, const std::vector<engine::Vector2>& src_landmarkPoints,
      const std::vector<engine::Vector2>& dst_landmarkPoints);

  // Off (the default): the tables match the whole face contour as described above. On: they match the
  //   skin alone (the contour without the eyes, brows and mouth, which a mask and a face rarely share
  //   in the same proportion) with FaceMaskShaderUtils::CalculateSmoothLUT, so the dark features of one
  //   face do not pull the other's shadows to black or green, and small faces do not posterise.
  void SetSkinMatching(bool on) { skinMatching_ = on; }

  // Drops the texture for id, if there is one.
  virtual void DeleteLUTTex(int id);

  // The texture for id, or nullptr.
  virtual std::shared_ptr<engine::Texture> GetLUTTex(int id) const;

 protected:
  // Writes the nine-point face contour: jaw points 0, 3, 5, 8, 11, 13, 16, then the outer brow ends 26
  // and 17 lifted by the nose length (point 27 - point 30) to take in the forehead.
  // Throws "Invalid landmark_points." when landmark_points lacks a point the contour needs (fewer than
  //   31), "Invalid points." when dst_points does not hold exactly 9 points.
  virtual void GetFacialContourPoints(const std::vector<engine::Vector2>& landmark_points,
                                      std::span<cv::Point2d> dst_points);

  // frame: a view into a larger image (a whole image, or an empty view, has offset 0).
  // Ensures dst_points[i] = points[i] - the view's offset in its parent; points and dst_points may be
  //   the same array.
  // Throws "points.Length != dst_points.Length".
  virtual void GetPointsInFrame(const cv::Mat& frame, std::span<const cv::Point2d> points,
                                std::span<cv::Point2d> dst_points);

 public:
  // Drops every table texture.
  virtual void Reset();

  // Releases both masks, then Reset().
  virtual void Dispose();

 protected:
  cv::Mat src_mask;
  cv::Mat dst_mask;
  std::map<int, std::shared_ptr<engine::Texture>> LUTTexDict;
  std::array<cv::Point2d, 9> src_facialContourPoints{};
  std::array<cv::Point2d, 9> dst_facialContourPoints{};

 private:
  void CutFeatures(cv::Mat& maskRegion, const std::vector<engine::Vector2>& landmarkPoints);
  bool skinMatching_ = false;
};

}  // namespace facereel
