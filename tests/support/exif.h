#pragma once
// JPEG files that state an EXIF orientation, as phone cameras write them, made at test time.
#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <vector>

namespace facereel::testing {

// The JPEG's bytes with an EXIF segment stating `orientation` (1 to 8) after the start marker.
std::vector<uint8_t> WithExifOrientation(std::vector<uint8_t> jpeg, int orientation);

// Writes `rgb` as a JPEG (quality 95) whose EXIF orientation is `orientation`; returns path.
std::filesystem::path WriteOrientedJpeg(const std::filesystem::path& path, const cv::Mat& rgb,
                                        int orientation);

}  // namespace facereel::testing
