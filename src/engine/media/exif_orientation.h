#pragma once
// The orientation a photo's EXIF metadata states (tag 0x0112), which phone cameras write instead of
// turning the pixels: a portrait photo taken with the phone upright is stored sideways with
// orientation 6. Galleries and browsers show the photo turned as it says, and so does facereel.
#include <cstdint>
#include <opencv2/core.hpp>
#include <span>

namespace facereel::engine {

// `tiff`: the EXIF data from its TIFF header on ("II*\0" or "MM\0*"), as a PNG's eXIf chunk holds it
// and a JPEG's APP1 segment holds it after "Exif\0\0". Ensures: 1 to 8; 1 (as stored) when the data
// states none or is damaged.
int ExifOrientation(std::span<const uint8_t> tiff);

// The same for a JPEG's APP1 segment (starting with "Exif\0\0"); 1 for any other segment.
int ExifOrientationOfApp1(std::span<const uint8_t> segment);

// Requires: orientation 1 to 8. Ensures: `pixels` turned and mirrored as the orientation says, so
// that the picture shows upright; the matrix itself when the orientation is 1.
cv::Mat Oriented(const cv::Mat& pixels, int orientation);

}  // namespace facereel::engine
