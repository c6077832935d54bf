#pragma once
// A cheap appearance descriptor of one face, to tell whether a face seen after a cut, or after its
// person left the picture, is someone seen before: the face's crop, turned and scaled so that the eyes
// lie level at fixed places, as a small grey picture of zero mean and unit spread, with the crop's
// mean colour, and the shape of its landmarks in the same frame. About 9 microseconds of CPU a face.
//
//   FaceLook look = DescribeFace(rgbFrame, landmarks68);
//   if (look.valid && LookDistance(look, other) < kSamePersonDistance) ...
#include <array>
#include <opencv2/core.hpp>
#include <vector>

#include "engine/core/math.h"

namespace facereel {

struct FaceLook {
  static constexpr int kCropWidth = 24, kCropHeight = 28;
  static constexpr int kShapePoints = 68;
  std::array<float, kCropWidth * kCropHeight> crop{};  // grey, zero mean, unit spread
  std::array<float, 3> chroma{};                       // mean R, G, B of the crop over their sum
  std::array<float, 2 * kShapePoints> shape{};         // landmarks in eye-aligned units
  bool valid = false;
  // Folds `other` into this one as one more sample of a running mean of `samples` looks.
  void Merge(const FaceLook& other, int samples);
};

// Pictures DescribeFace works in, kept by its caller so that the frame loop does not allocate.
struct FaceLookScratch {
  cv::Mat crop, grey;
};

// Requires: rgb is an 8-bit RGB or RGBA frame; landmarks are dlib's 68 points (or more: the first 68
// are read). Ensures: the face's look; invalid without 68 points or with the eyes on one spot.
FaceLook DescribeFace(const cv::Mat& rgb, const std::vector<engine::Vector2>& landmarks,
                      FaceLookScratch& scratch);
FaceLook DescribeFace(const cv::Mat& rgb, const std::vector<engine::Vector2>& landmarks);

// 0 for the same look, growing as they differ: the crops' one minus correlation, plus the chroma's and
// the shape's distances weighted as measured on dlib's photos. Infinity when either is invalid.
float LookDistance(const FaceLook& a, const FaceLook& b);

// Two looks closer than this are taken for the same person.
inline constexpr float kSamePersonDistance = 0.55f;

}  // namespace facereel
