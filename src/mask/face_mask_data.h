#pragma once
// One mask source: the mask image, where the face is in it, and the face's 68 landmark points.
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace facereel {

// Landmark points in the pixels of an upright image (origin top-left, y down). Lists are shared by
// reference between a record and its readers, so a list stored in a record is never edited in place.
using LandmarkPoints = std::vector<engine::Vector2>;
using LandmarkPointsPtr = std::shared_ptr<LandmarkPoints>;

class FaceMaskData {
 public:
  // Ensures: no image, both flags true, the default face rectangle, and a new list of its own holding
  // the 68 default points in point order.
  FaceMaskData();

  // The mask image; it belongs to the scene, the record only refers to it.
  std::shared_ptr<engine::Texture> image;
  // True: the face is detected in the image whenever the mask is built, and the findings replace
  // faceRect and landmarkPoints. False: the stored rectangle and points are used as they stand.
  bool isDynamicMode = true;
  // Stored with the record for the scene's sake; colour correction follows the compositor's option.
  bool enableColorCorrection = true;
  // The face in the image, pixel coordinates, (x, y) the top-left corner.
  engine::Rect faceRect;
  // The face's landmark points; a usable record holds exactly 68.
  LandmarkPointsPtr landmarkPoints;
};

using FaceMaskDataPtr = std::shared_ptr<FaceMaskData>;

}  // namespace facereel
