/*
 * Plain aggregates whose defaults are neutral: zero vectors, opaque black, no rotation, the
 * identity matrix. Quaternion turns vectors through Vector3's cross product, and Matrix4x4::TRS
 * builds on that to place rotated axes in a matrix. Matrices act on column vectors, so translation
 * sits in the last column.
 */
#pragma once
// Small value types of the engine: vectors, rectangles, colours, rotations and 4x4 matrices.
#include <array>
#include <cmath>
#include <cstdint>

namespace facereel::engine {

struct Vector2 {
  float x = 0, y = 0;
  friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
  friend Vector2 operator*(float s, Vector2 a) { return {a.x * s, a.y * s}; }
  // Exact comparison without tolerance; a NaN component makes a vector unequal even to itself.
  friend bool operator==(Vector2 a, Vector2 b) = default;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend bool operator==(Vector3 a, Vector3 b) = default;
  // Order matters: x cross y gives (0, 0, 1), y cross x gives (0, 0, -1).
  static Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
};

// Float rectangle: (x, y) is the corner with the smallest coordinates.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Colour with float channels in 0..1.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};

// Unit quaternion.
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  static Quaternion identity() { return {}; }
  // The product applies `b` first, then `a`: (a * b).Rotate(v) matches a.Rotate(b.Rotate(v)), up
  // to rounding.
  friend Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  // Compares components, not rotations: q and its negation turn vectors alike but are unequal.
  friend bool operator==(Quaternion a, Quaternion b) = default;
  // Expanded form of q * v * conjugate(q), valid only at unit length. A quarter turn about z has z
  // = w = 0.7071; for (1, 0, 0), t is (0, 1.414, 0), and the sum (1, 0, 0) + (0, 1, 0) + (-1, 0,
  // 0) gives (0, 1, 0).
  Vector3 Rotate(Vector3 v) const {
    const Vector3 q{x, y, z};
    const Vector3 t = Vector3::Cross(q, v) * 2.0f;
    return v + t * w + Vector3::Cross(q, t);
  }
};

// Row-major 4x4 matrix; m[row][col].
struct Matrix4x4 {
  std::array<std::array<float, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

  static Matrix4x4 Identity() { return {}; }
  static Matrix4x4 Scale(Vector3 s) {
    Matrix4x4 r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
  }
  static Matrix4x4 TRS(Vector3 t, Quaternion q, Vector3 s) {
    Matrix4x4 r;
    // Each column is where one axis lands after scaling and then rotating; translation comes last
    // and is not scaled.
    const Vector3 cx = q.Rotate({1, 0, 0}) * s.x, cy = q.Rotate({0, 1, 0}) * s.y,
                  cz = q.Rotate({0, 0, 1}) * s.z;
    r.m = {{{cx.x, cy.x, cz.x, t.x}, {cx.y, cy.y, cz.y, t.y}, {cx.z, cy.z, cz.z, t.z}, {0, 0, 0, 1}}};
    return r;
  }
  // In a * b, `b` acts on a point first.
  friend Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
        r.m[i][j] = s;
      }
    return r;
  }
  // Takes the point's fourth coordinate as 1 and ignores the bottom row, so there is no
  // perspective divide; this suits matrices such as those from TRS.
  Vector3 MultiplyPoint(Vector3 p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
  }
};

}  // namespace facereel::engine
