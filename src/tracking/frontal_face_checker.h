#pragma once
// Head-pose estimate from 68 landmarks: fits a seven-point 3D head model to the eyes, nose tip, mouth
// corners and jaw ends with a perspective-n-point solve, and reads Euler angles from the pose. One
// checker serves one frame size; its work matrices are reused by every call (not thread-safe).
#include <opencv2/core.hpp>

#include <array>
#include <vector>

#include "engine/core/math.h"

namespace facereel {

class FrontalFaceChecker {
 public:
  // The camera is a pinhole with f = max(width, height) and the principal point at the image centre.
  FrontalFaceChecker(float width, float height);

  // Angles in degrees, each in [-180, 180]: x pitch, y yaw, z roll; about (0, 0, 0) for a face looking
  // into the camera. (0, 0, 0) when the fit fails (no depth, or degenerate points).
  // Requires points.size() >= 68 (iBUG layout), else ArgumentException("Invalid face landmark points",
  // "points"). The result does not depend on where the face lies in the image.
  engine::Vector3 GetFrontalFaceAngles(const std::vector<engine::Vector2>& points);
  // 1 for a frontal face down to 0 for one turned (pitch or yaw) by 90 degrees or more; roll is ignored.
  float GetFrontalFaceRate(const std::vector<engine::Vector2>& points);
  // Look rotation of the matrix's third column (forward) and second column (up).
  engine::Quaternion ExtractRotationFromMatrix(const engine::Matrix4x4& matrix) const;
  // Releases the matrices; the checker must not be used afterwards.
  void Dispose();

  const cv::Mat& cameraMatrix() const { return camMatrix; }

 private:
  void FillLandmarkPoints(const std::vector<engine::Vector2>& points);

  float imageWidth, imageHeight;
  std::array<cv::Point2d, 7> landmarkPoints{};
  cv::Mat objectPoints, imagePoints;
  cv::Mat rvec, tvec, rotM;
  cv::Mat camMatrix, distCoeffs;
  engine::Matrix4x4 transformationM;
  engine::Matrix4x4 invertYM = engine::Matrix4x4::Scale({1, -1, 1});
  engine::Matrix4x4 invertZM = engine::Matrix4x4::Scale({1, 1, -1});
};

}  // namespace facereel
