#include "tracking/rotation_utils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace facereel {

namespace {
using engine::Quaternion;
using engine::Vector3;

float Length(Vector3 v) {
  return std::sqrt(Vector3::Dot(v, v));
}

// Quaternion of a proper rotation matrix whose columns are the images of the x, y and z axes.
Quaternion FromAxes(Vector3 x, Vector3 y, Vector3 z) {
  const double m00 = x.x, m01 = y.x, m02 = z.x;
  const double m10 = x.y, m11 = y.y, m12 = z.y;
  const double m20 = x.z, m21 = y.z, m22 = z.z;
  const double trace = m00 + m11 + m22;
  double qx, qy, qz, qw;
  if (trace > 0) {
    const double s = std::sqrt(trace + 1.0) * 2;
    qw = 0.25 * s, qx = (m21 - m12) / s, qy = (m02 - m20) / s, qz = (m10 - m01) / s;
  } else if (m00 > m11 && m00 > m22) {
    const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
    qw = (m21 - m12) / s, qx = 0.25 * s, qy = (m01 + m10) / s, qz = (m02 + m20) / s;
  } else if (m11 > m22) {
    const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
    qw = (m02 - m20) / s, qx = (m01 + m10) / s, qy = 0.25 * s, qz = (m12 + m21) / s;
  } else {
    const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
    qw = (m10 - m01) / s, qx = (m02 + m20) / s, qy = (m12 + m21) / s, qz = 0.25 * s;
  }
  const double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
  return {static_cast<float>(qx / n), static_cast<float>(qy / n), static_cast<float>(qz / n),
          static_cast<float>(qw / n)};
}

float Degrees0To360(double radians) {
  double d = radians * 180.0 / std::numbers::pi;
  if (d < 0) d += 360.0;
  // Checked after narrowing: a value just below 360 may round up to it.
  const auto f = static_cast<float>(d);
  return f >= 360.0f ? 0.0f : f;
}
}  // namespace

Quaternion LookRotation(Vector3 forward, Vector3 up) {
  const float fl = Length(forward);
  if (fl == 0) return Quaternion::identity();
  const Vector3 z = forward * (1.0f / fl);
  Vector3 x = Vector3::Cross(up, z);
  if (Length(x) < 1e-6f) {
    // up gives no direction across forward: pick the world axis least aligned with forward.
    const Vector3 alt = std::abs(z.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
    x = Vector3::Cross(alt, z);
  }
  x = x * (1.0f / Length(x));
  const Vector3 y = Vector3::Cross(z, x);
  return FromAxes(x, y, z);
}

Matrix3 RotationMatrix(Quaternion q) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

Vector3 EulerAnglesYXZ(Quaternion q) {
  const Matrix3 m = RotationMatrix(q);
  // x = asin(-m12), taken with atan2 so that it stays accurate near +-90 degrees, where cos(x) is known
  // from the two entries it scales. A single-precision quaternion leaves noise of about 1e-7.
  const double cosX = std::hypot(m.r[1][0], m.r[1][1]);
  const double x = std::atan2(-m.r[1][2], cosX);
  double y, z;
  if (cosX > 1e-5) {
    y = std::atan2(m.r[0][2], m.r[2][2]);
    z = std::atan2(m.r[1][0], m.r[1][1]);
  } else {
    // Gimbal lock: only y + z (or y - z) is defined; put it all in y.
    y = std::atan2(-m.r[2][0], m.r[0][0]);
    z = 0.0;
  }
  return {Degrees0To360(x), Degrees0To360(y), Degrees0To360(z)};
}

}  // namespace facereel
