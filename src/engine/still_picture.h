#pragma once
// Still pictures as templates: telling a picture file from a video by its first bytes, and reading it
// upright, as its EXIF orientation says it is to be shown.
//
//   if (IsStillPicture(path)) cv::Mat bgr = ReadUprightStill(path);   // empty when undecodable
#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <span>

namespace facereel::engine {

// Whether the file starts as a JPEG, PNG, WebP, BMP or TIFF picture does.
bool IsStillPicture(const std::filesystem::path& path);

// The EXIF orientation (1 to 8) a JPEG's APP1 segment states; 1 (upright) when there is none.
int ExifOrientation(std::span<const uint8_t> bytes);

// `image` turned and mirrored so that a picture stored with EXIF orientation `orientation` is upright.
cv::Mat ApplyOrientation(const cv::Mat& image, int orientation);

// The picture decoded and upright, 8-bit B, G, R (as video frames come), or empty when the file cannot
// be read or decoded.
cv::Mat ReadUprightStill(const std::filesystem::path& path);

}  // namespace facereel::engine
