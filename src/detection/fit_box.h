#pragma once
// The box in which dlib's shape predictor fits a face best: the kind of box its HOG detector gives,
// which is what the predictor was trained on. Other detectors' boxes (BlazeFace's, the cascade's) sit
// higher or lower and wider or narrower, and a fit follows its box: fitted once in a detector's box, a
// face's 68 points give the box to fit them again in.
#include <vector>

#include "engine/core/math.h"

namespace facereel {

// Requires: at least the 68 points of one face.
// Ensures: the box dlib's HOG detector gives a face whose 68 points are `points` (measured on dlib's
//   labelled example faces: 1.1 times the points' width about their middle, from 0.154 of their height
//   above their top, 1.075 times their height).
engine::Rect FitBoxOf(const std::vector<engine::Vector2>& points);

}  // namespace facereel
