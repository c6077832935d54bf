#include "tracking/frontal_face_checker.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>

#include "engine/core/errors.h"
#include "tracking/rotation_utils.h"

namespace facereel {

namespace {
// Head model in model units: x to the image's right, y up, z towards the viewer. Same order as the
// image points of FillLandmarkPoints.
const cv::Point3f kHeadModel[7] = {
    {-34, 90, 83},  // one eye
    {34, 90, 83},   // other eye
    {0, 50, 120},   // nose tip
    {-26, 15, 83},  // mouth corner
    {26, 15, 83},   // other mouth corner
    {-79, 90, 0},   // jaw line end
    {79, 90, 0},    // other jaw line end
};

cv::Point2d Midpoint(engine::Vector2 a, engine::Vector2 b) {
  return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

cv::Point2d Widen(engine::Vector2 p) {
  return {p.x, p.y};
}
}  // namespace

FrontalFaceChecker::FrontalFaceChecker(float width, float height) : imageWidth(width), imageHeight(height) {
  objectPoints.create(7, 1, CV_32FC3);
  for (int i = 0; i < 7; ++i) objectPoints.at<cv::Point3f>(i) = kHeadModel[i];
  imagePoints.create(7, 1, CV_32FC2);
  rvec = cv::Mat::zeros(3, 1, CV_64FC1);
  tvec = cv::Mat::zeros(3, 1, CV_64FC1);
  rotM = cv::Mat::zeros(3, 3, CV_64FC1);
  const double f = std::max(imageWidth, imageHeight);
  camMatrix = (cv::Mat_<double>(3, 3) << f, 0, imageWidth * 0.5, 0, f, imageHeight * 0.5, 0, 0, 1);
  distCoeffs = cv::Mat::zeros(4, 1, CV_64FC1);
}

void FrontalFaceChecker::FillLandmarkPoints(const std::vector<engine::Vector2>& points) {
  landmarkPoints[0] = Midpoint(points[38], points[41]);
  landmarkPoints[1] = Midpoint(points[43], points[46]);
  landmarkPoints[2] = Widen(points[30]);
  landmarkPoints[3] = Widen(points[48]);
  landmarkPoints[4] = Widen(points[54]);
  landmarkPoints[5] = Widen(points[0]);
  landmarkPoints[6] = Widen(points[16]);
}

engine::Vector3 FrontalFaceChecker::GetFrontalFaceAngles(const std::vector<engine::Vector2>& points) {
  if (points.size() < 68) throw engine::ArgumentException("Invalid face landmark points", "points");
  FillLandmarkPoints(points);

  // Put the nose tip on the principal point so that the pose does not depend on the face's position.
  const cv::Point2d offset = landmarkPoints[2] - cv::Point2d(imageWidth * 0.5, imageHeight * 0.5);
  for (int i = 0; i < 7; ++i) {
    landmarkPoints[i] -= offset;
    imagePoints.at<cv::Point2f>(i) = cv::Point2f(landmarkPoints[i]);
  }
  try {
    cv::solvePnP(objectPoints, imagePoints, camMatrix, distCoeffs, rvec, tvec);
  } catch (const cv::Exception&) {
    // Degenerate points (all alike, or not numbers) make the solver give up: no depth, as below.
    return {0, 0, 0};
  }

  const double tz = tvec.at<double>(2);
  if (std::isnan(tz)) return {0, 0, 0};

  cv::Rodrigues(rvec, rotM);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) transformationM.m[r][c] = static_cast<float>(rotM.at<double>(r, c));
    transformationM.m[r][3] = static_cast<float>(tvec.at<double>(r));
  }
  transformationM.m[3] = {0, 0, 0, 1};
  // From the camera's y-down, z-forward frame to a y-up frame with the face's z towards the viewer.
  transformationM = invertYM * transformationM * invertZM;

  engine::Vector3 a = EulerAnglesYXZ(ExtractRotationFromMatrix(transformationM));
  if (a.y > 180) a.y -= 360;
  if (a.x > 180) a.x -= 360;
  if (tz >= 0) {
    if (a.z > 180) a.z -= 360;
  } else {
    a.z = 180 - a.z;
    a = {-a.x, -a.y, -a.z};
  }
  return a;
}

float FrontalFaceChecker::GetFrontalFaceRate(const std::vector<engine::Vector2>& points) {
  const engine::Vector3 a = GetFrontalFaceAngles(points);
  const float m = std::max(std::abs(a.x), std::abs(a.y));
  return m > 90 ? 0.0f : 1.0f - m / 90.0f;
}

engine::Quaternion FrontalFaceChecker::ExtractRotationFromMatrix(const engine::Matrix4x4& matrix) const {
  const auto& m = matrix.m;
  return LookRotation({m[0][2], m[1][2], m[2][2]}, {m[0][1], m[1][1], m[2][1]});
}

void FrontalFaceChecker::Dispose() {
  for (cv::Mat* mat : {&objectPoints, &imagePoints, &rvec, &tvec, &rotM, &camMatrix, &distCoeffs})
    mat->release();
}

}  // namespace facereel
