/*
 * Fills a new record from the built-in default set, copying the points so records never share
 * them.
 */
#include "mask/face_mask_data.h"

#include "mask/built_in_masks.h"

namespace facereel {

FaceMaskData::FaceMaskData()
    : faceRect(kDefaultMaskFaceRect),
      landmarkPoints(
          std::make_shared<LandmarkPoints>(DefaultMaskPoints().begin(), DefaultMaskPoints().end())) {}

}  // namespace facereel
