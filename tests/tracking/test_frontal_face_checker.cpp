#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "support/photo_landmarks.h"
#include "tracking/frontal_face_checker.h"
#include "tracking/rotation_utils.h"

namespace facereel {
namespace {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;
using Points = std::vector<Vector2>;

constexpr double kDegree = std::numbers::pi / 180.0;

cv::Matx33d Rx(double deg) {
  const double c = std::cos(deg * kDegree), s = std::sin(deg * kDegree);
  return {1, 0, 0, 0, c, -s, 0, s, c};
}
cv::Matx33d Ry(double deg) {
  const double c = std::cos(deg * kDegree), s = std::sin(deg * kDegree);
  return {c, 0, s, 0, 1, 0, -s, 0, c};
}
cv::Matx33d Rz(double deg) {
  const double c = std::cos(deg * kDegree), s = std::sin(deg * kDegree);
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}

Quaternion AxisAngle(Vector3 axis, double deg) {
  const auto h = static_cast<float>(deg * kDegree / 2);
  return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
}

// A 68-point list whose seven pose points are the head model (x right, y up, z towards the viewer)
// turned by angles (pose = Ry(y) Rx(x) Rz(z) in that frame) and seen by a pinhole camera with
// f = max(width, height) and the principal point at the centre, nose tip on the optical axis.
Points ProjectHead(Vector3 angles, float width, float height, double depth = 600) {
  const cv::Point3d model[7] = {{-34, 90, 83}, {34, 90, 83}, {0, 50, 120}, {-26, 15, 83},
                                {26, 15, 83},  {-79, 90, 0}, {79, 90, 0}};
  const int index[7][2] = {{38, 41}, {43, 46}, {30, 30}, {48, 48}, {54, 54}, {0, 0}, {16, 16}};
  // The camera looks down +z with y down; the model frame has y up and z towards the camera.
  const cv::Matx33d flipY(1, 0, 0, 0, -1, 0, 0, 0, 1), flipZ(1, 0, 0, 0, 1, 0, 0, 0, -1);
  const cv::Matx33d r = flipY * (Ry(angles.y) * Rx(angles.x) * Rz(angles.z)) * flipZ;
  const cv::Vec3d t = cv::Vec3d(0, 0, depth) - r * cv::Vec3d(model[2]);
  const double f = std::max(width, height);
  Points points(68);
  for (int i = 0; i < 7; ++i) {
    const cv::Vec3d c = r * cv::Vec3d(model[i]) + t;
    const Vector2 p{static_cast<float>(f * c[0] / c[2] + width / 2.0),
                    static_cast<float>(f * c[1] / c[2] + height / 2.0)};
    points[index[i][0]] = points[index[i][1]] = p;
  }
  return points;
}

Points RotatedAbout(const Points& points, Vector2 centre, double deg) {
  const auto c = static_cast<float>(std::cos(deg * kDegree)), s = static_cast<float>(std::sin(deg * kDegree));
  Points out;
  for (Vector2 p : points) {
    const Vector2 d = p - centre;
    out.push_back(centre + Vector2{c * d.x - s * d.y, s * d.x + c * d.y});
  }
  return out;
}

void ExpectAngles(Vector3 actual, Vector3 expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << "pitch";
  EXPECT_NEAR(actual.y, expected.y, tolerance) << "yaw";
  EXPECT_NEAR(actual.z, expected.z, tolerance) << "roll";
}

float WrapDegrees(float a) {
  return std::remainder(a, 360.0f);
}

struct FrontalPhoto {
  cv::Mat frame;
  Points points;
};
const FrontalPhoto& Photo() {
  static const FrontalPhoto photo = [] {
    FrontalPhoto p{testing::FrontalFaceFrame(), {}};
    p.points = testing::DetectLandmarks(p.frame);
    return p;
  }();
  return photo;
}

TEST(FrontalFaceCheckerTest, RecoversTheHeadPoseOfAProjectedModel) {
  struct Case {
    Vector3 angles;
    float rate;
  };
  const Case cases[] = {
      {{0, 0, 0}, 1.0f},        {{0, 30, 0}, 0.6667f},     {{0, -45, 0}, 0.5f},
      {{20, 0, 0}, 0.7778f},    {{-25, 0, 0}, 0.7222f},    {{0, 0, 40}, 1.0f},
      {{-15, 10, 35}, 0.8333f}, {{5, -60, -120}, 0.3333f}, {{12, 20, 170}, 0.7778f},
  };
  const cv::Size2f sizes[] = {{320, 240}, {1280, 720}, {720, 1280}};
  for (const cv::Size2f size : sizes) {
    FrontalFaceChecker checker(size.width, size.height);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(int(size.width)) + "x" + std::to_string(int(size.height)) + " pose (" +
                   std::to_string(c.angles.x) + ", " + std::to_string(c.angles.y) + ", " +
                   std::to_string(c.angles.z) + ")");
      const Points points = ProjectHead(c.angles, size.width, size.height);
      ExpectAngles(checker.GetFrontalFaceAngles(points), c.angles, 0.1f);
      EXPECT_NEAR(checker.GetFrontalFaceRate(points), c.rate, 0.002f);
    }
  }
}

TEST(FrontalFaceCheckerTest, FrontalPhotoLooksIntoTheCamera) {
  ASSERT_EQ(Photo().points.size(), 68u);
  FrontalFaceChecker checker(320, 240);
  const Vector3 a = checker.GetFrontalFaceAngles(Photo().points);
  EXPECT_NEAR(a.x, 0.0f, 3.0f);
  EXPECT_NEAR(a.y, 0.0f, 3.0f);
  EXPECT_NEAR(a.z, 0.0f, 8.0f);  // the head leans a little
  EXPECT_GT(checker.GetFrontalFaceRate(Photo().points), 0.97f);

  // Anywhere in the image: the nose tip is moved to the centre first.
  Points moved = Photo().points;
  for (Vector2& p : moved) p = p + Vector2{37.5f, -22.25f};
  ExpectAngles(checker.GetFrontalFaceAngles(moved), a, 0.01f);

  // Extra points (the forehead arc) are ignored.
  Points extended = Photo().points;
  extended.insert(extended.end(), 5, Vector2{1, 1});
  ExpectAngles(checker.GetFrontalFaceAngles(extended), a, 0.0f);
}

TEST(FrontalFaceCheckerTest, RollDoesNotLowerTheRate) {
  ASSERT_EQ(Photo().points.size(), 68u);
  FrontalFaceChecker checker(320, 240);
  const Vector3 upright = checker.GetFrontalFaceAngles(Photo().points);
  for (double roll : {40.0, -40.0}) {
    SCOPED_TRACE(roll);
    // Turning the image clockwise on screen (y down) turns the face's roll the other way.
    const Points tilted = RotatedAbout(Photo().points, Photo().points[30], roll);
    const Vector3 a = checker.GetFrontalFaceAngles(tilted);
    EXPECT_NEAR(WrapDegrees(a.z - upright.z), -roll, 2.0);
    EXPECT_GT(checker.GetFrontalFaceRate(tilted), 0.95f);
  }
}

TEST(FrontalFaceCheckerTest, RejectsShortListsAndSurvivesDegenerateOnes) {
  FrontalFaceChecker checker(320, 240);
  const Points shortList(67, Vector2{10, 10});
  for (bool rate : {false, true}) {
    try {
      rate ? (void)checker.GetFrontalFaceRate(shortList) : (void)checker.GetFrontalFaceAngles(shortList);
      FAIL() << "a 67-point list was accepted";
    } catch (const engine::ArgumentException& e) {
      EXPECT_STREQ(e.what(), "Invalid face landmark points");
      EXPECT_EQ(e.paramName(), "points");
    }
  }
  // Every point in one place: no pose can be fitted.
  const Points collapsed(68, Vector2{100, 100});
  ExpectAngles(checker.GetFrontalFaceAngles(collapsed), {0, 0, 0}, 0.0f);
  EXPECT_EQ(checker.GetFrontalFaceRate(collapsed), 1.0f);
  // And the checker still works afterwards.
  ExpectAngles(checker.GetFrontalFaceAngles(ProjectHead({0, 30, 0}, 320, 240)), {0, 30, 0}, 0.1f);
}

TEST(FrontalFaceCheckerTest, CameraFollowsTheLongerSide) {
  FrontalFaceChecker checker(1280, 720);
  const cv::Matx33d expected(1280, 0, 640, 0, 1280, 360, 0, 0, 1);
  EXPECT_EQ(cv::norm(cv::Mat(checker.cameraMatrix()), cv::Mat(expected)), 0.0);
  checker.Dispose();
  EXPECT_TRUE(checker.cameraMatrix().empty());
}

TEST(FrontalFaceCheckerTest, ExtractRotationFromMatrixIgnoresScaleAndTranslation) {
  FrontalFaceChecker checker(320, 240);
  const Quaternion rotations[] = {Quaternion::identity(), AxisAngle({0, 1, 0}, 30),
                                  AxisAngle({1, 0, 0}, -70) * AxisAngle({0, 0, 1}, 150),
                                  AxisAngle({0, 0, 1}, 180)};
  for (const Quaternion q : rotations) {
    const Quaternion r =
        checker.ExtractRotationFromMatrix(engine::Matrix4x4::TRS({5, -3, 40}, q, {2, 3, 0.5f}));
    // q and -q are the same rotation.
    const float dot = q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w;
    EXPECT_NEAR(std::abs(dot), 1.0f, 1e-5f);
  }
}

TEST(RotationUtilsTest, EulerAnglesComposeBackInZxyOrder) {
  const Vector3 cases[] = {{10, 20, 30}, {-30, 200, 350}, {80, -100, 5}, {0, 0, 0}, {90, 40, 0}};
  for (const Vector3 deg : cases) {
    SCOPED_TRACE(std::to_string(deg.x) + " " + std::to_string(deg.y) + " " + std::to_string(deg.z));
    const Quaternion q =
        AxisAngle({0, 1, 0}, deg.y) * AxisAngle({1, 0, 0}, deg.x) * AxisAngle({0, 0, 1}, deg.z);
    const Vector3 e = EulerAnglesYXZ(q);
    for (float a : {e.x, e.y, e.z}) {
      EXPECT_GE(a, 0.0f);
      EXPECT_LT(a, 360.0f);
    }
    // Same rotation as the angles it started from.
    const cv::Matx33d expected = Ry(deg.y) * Rx(deg.x) * Rz(deg.z);
    const cv::Matx33d actual = Ry(e.y) * Rx(e.x) * Rz(e.z);
    EXPECT_LT(cv::norm(expected - actual), 1e-4);
    const Matrix3 m = RotationMatrix(q);
    EXPECT_LT(cv::norm(expected - cv::Matx33d(&m.r[0][0])), 1e-5);
  }
  // Off the degenerate pitch the angles themselves come back, in [0, 360).
  const Vector3 e =
      EulerAnglesYXZ(AxisAngle({0, 1, 0}, -20) * AxisAngle({1, 0, 0}, 15) * AxisAngle({0, 0, 1}, -5));
  ExpectAngles(e, {15, 340, 355}, 1e-3f);
}

TEST(RotationUtilsTest, LookRotationPointsZAlongForward) {
  const Quaternion q = LookRotation({0, 0, 5}, {0, 1, 0});
  EXPECT_NEAR(q.w, 1.0f, 1e-6f);
  const Quaternion r = LookRotation({1, 0, 0}, {0, 2, 0});  // z -> x, y stays up
  const Vector3 z = r.Rotate({0, 0, 1}), y = r.Rotate({0, 1, 0});
  EXPECT_NEAR(z.x, 1.0f, 1e-6f);
  EXPECT_NEAR(y.y, 1.0f, 1e-6f);
  // Up along forward: still a rotation taking z onto forward.
  const Vector3 f = LookRotation({0, 3, 0}, {0, 1, 0}).Rotate({0, 0, 1});
  EXPECT_NEAR(f.y, 1.0f, 1e-6f);
  EXPECT_EQ(LookRotation({0, 0, 0}, {0, 1, 0}), Quaternion::identity());
}

}  // namespace
}  // namespace facereel
