#pragma once
// Rotation helpers for head-pose read-out: quaternion look rotation and Euler angles.
#include "engine/core/math.h"

namespace facereel {

// The rotation whose local z axis points along forward and whose local y axis lies in the plane of
// forward and up, on up's side. Requires forward non-zero (else identity); an up parallel to forward is
// replaced by another axis.
engine::Quaternion LookRotation(engine::Vector3 forward, engine::Vector3 up);

// Rotation matrix of a unit quaternion, row-major: r[row][col].
struct Matrix3 {
  double r[3][3];
};
Matrix3 RotationMatrix(engine::Quaternion q);

// Euler angles in degrees, each in [0, 360), such that the rotation equals Ry(y) * Rx(x) * Rz(z)
// (about z first, then x, then y; right-handed elementary rotations). At a pitch of exactly +-90
// degrees the roll is taken as 0.
engine::Vector3 EulerAnglesYXZ(engine::Quaternion q);

}  // namespace facereel
