#pragma once
// Encoded pictures that photos from phones and hostile files are made of, built at test time.
#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <vector>

namespace facereel::testing {

// `jpeg` (a whole JPEG file) with an EXIF APP1 segment stating `orientation` (1 to 8) put after its
// first marker, as a phone camera writes it.
std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& jpeg, int orientation);

// The stored pixels a camera writes for `upright` (as the photo should show) under `orientation`:
// turned so that applying the orientation gives `upright` back.
cv::Mat StoredForOrientation(const cv::Mat& upright, int orientation);

// A small PNG file whose header states width x height RGB pixels, with a few rows of real data
// behind it: what a decompression bomb's header looks like, without its gigabytes.
std::vector<uint8_t> PngStating(uint32_t width, uint32_t height);

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

}  // namespace facereel::testing
