#pragma once
// JPEG files that state an EXIF orientation, as phone cameras write them, made at test time.
#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <vector>

#include "support/image_bytes.h"

namespace facereel::testing {

// Writes `rgb` as a JPEG (quality 95) whose EXIF orientation is `orientation`; returns path.
std::filesystem::path WriteOrientedJpeg(const std::filesystem::path& path, const cv::Mat& rgb,
                                        int orientation);

}  // namespace facereel::testing
