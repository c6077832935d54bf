#pragma once
// The image file module's decoders, one per library; callers use engine/image_file.h. Each returns
// what DecodeImageRgba states, or an empty matrix.
#include <cstdint>
#include <opencv2/core.hpp>
#include <span>

namespace facereel::engine {

cv::Mat DecodeJpegRgba(std::span<const uint8_t> bytes);
cv::Mat DecodePngRgba(std::span<const uint8_t> bytes);
// The other still formats FFmpeg decodes, told apart by their first bytes; empty for anything else.
cv::Mat DecodeStillWithFfmpeg(std::span<const uint8_t> bytes);

// The largest pictures decoded, as OpenCV limits them by default: a header that states more is taken
// for a damaged or hostile file rather than a reason to allocate gigabytes.
bool DecodableImageSize(long long width, long long height);

}  // namespace facereel::engine
