#pragma once
// Places on the skin of a face, away from eyes, brows, lips, nostrils and hair, in dlib's 68-point
// layout: cheeks, nose, chin and lower forehead. Two faces sampled there are sampled alike.
#include <array>
#include <vector>

#include "engine/core/math.h"

namespace facereel {

inline constexpr int kSkinAnchors = 18;

// Requires: at least the 68 points of one face.
std::array<engine::Vector2, kSkinAnchors> SkinAnchors(const std::vector<engine::Vector2>& points);

}  // namespace facereel
