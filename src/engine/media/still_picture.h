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

// The picture decoded and upright, 8-bit B, G, R (as video frames come), or empty when the file cannot
// be read or decoded.
cv::Mat ReadUprightStill(const std::filesystem::path& path);

}  // namespace facereel::engine
