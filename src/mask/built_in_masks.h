#pragma once
// The built-in annotation sets: a face rectangle and 68 landmark points in the pixels of one mask image
// each. The default set is what every new record starts with; the panda and anime sets describe the
// stock panda and anime mask images.
#include <array>

#include "engine/core/math.h"
#include "mask/face_mask_data.h"

namespace facereel {

using BuiltInPointSet = std::array<engine::Vector2, 68>;

inline constexpr engine::Rect kDefaultMaskFaceRect{78, 95, 151, 150};
inline constexpr engine::Rect kPandaMaskFaceRect{17, 64, 261, 205};
inline constexpr engine::Rect kAnimeMaskFaceRect{56, 85, 190, 196};

const BuiltInPointSet& DefaultMaskPoints();
const BuiltInPointSet& PandaMaskPoints();
const BuiltInPointSet& AnimeMaskPoints();

// Ensures: faceRect = the panda rectangle; landmarkPoints = a new list of the 68 panda points (every
// call makes a new list, so earlier results are never touched).
void CreatePandaMaskData(engine::Rect& faceRect, LandmarkPointsPtr& landmarkPoints);
// The same with the anime set.
void CreateAnimeMaskData(engine::Rect& faceRect, LandmarkPointsPtr& landmarkPoints);

// Stores the rectangle and the list reference (not a copy) into data. Checks nothing.
void SetFaceMaskData(FaceMaskData& data, engine::Rect faceRect, LandmarkPointsPtr landmarkPoints);

}  // namespace facereel
