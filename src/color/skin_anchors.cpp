/*
 * Turns one face's landmarks into a fixed set of skin sample points: most are blends of two
 * landmarks, two are landmarks as they stand, and three are stepped upward past the brows.
 */
#include "color/skin_anchors.h"

namespace facereel {
namespace {

using engine::Vector2;

Vector2 AnchorBetween(Vector2 a, Vector2 b, float t) {
  return a + (b - a) * t;
}

}  // namespace

std::array<Vector2, kSkinAnchors> SkinAnchors(const std::vector<Vector2>& p) {
  // No landmark lies on the forehead, so its points extend the nose bridge's direction and scale
  // with the face.
  const Vector2 up = p[27] - p[30];
  return {AnchorBetween(p[1], p[30], 0.4f),
          AnchorBetween(p[2], p[31], 0.5f),
          AnchorBetween(p[3], p[31], 0.4f),
          AnchorBetween(p[15], p[30], 0.4f),
          AnchorBetween(p[14], p[35], 0.5f),
          AnchorBetween(p[13], p[35], 0.4f),
          p[28],
          p[29],
          AnchorBetween(p[30], p[33], 0.5f),
          AnchorBetween(p[8], p[57], 0.5f),
          AnchorBetween(p[7], p[58], 0.5f),
          AnchorBetween(p[9], p[56], 0.5f),
          p[27] + up * 0.5f,
          p[21] + up * 0.4f,
          p[22] + up * 0.4f,
          AnchorBetween(p[33], p[51], 0.5f),
          AnchorBetween(p[4], p[48], 0.5f),
          AnchorBetween(p[12], p[54], 0.5f)};
}

}  // namespace facereel
