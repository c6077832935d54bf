/*
 * Chooses a decoder by the file's first bytes, then shrinks and turns the picture it returns. The
 * decoder fills in the stated size and the refusal flag, which reach the caller even when there
 * are no pixels. The orientation comes back separately and is applied last.
 */
#include "engine/media/image_file.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string_view>

#include "engine/media/exif_orientation.h"
#include "engine/media/image_codecs.h"

namespace facereel::engine {

namespace {

constexpr long long kMaxSide = 1 << 20;
constexpr long long kMaxPixels = 1 << 30;

bool StartsWith(std::span<const uint8_t> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char s, uint8_t b) { return static_cast<uint8_t>(s) == b; });
}

}  // namespace

bool DecodableImageSize(long long width, long long height) {
  // The sides are tested first, so the product is at most 2^40 and cannot overflow. A picture of
  // 2^20 x 1024 just passes.
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

DecodedImage DecodeImage(std::span<const uint8_t> bytes, const ImageLimits& limits) {
  int orientation = 1;
  DecodedImage image = StartsWith(bytes, "\xFF\xD8\xFF")        ? DecodeJpeg(bytes, limits, orientation)
                       : StartsWith(bytes, "\x89PNG\r\n\x1A\n") ? DecodePng(bytes, limits, orientation)
                                                                : DecodeStillWithFfmpeg(bytes, limits);
  if (image.rgba.empty()) return image;
  const auto pixels = static_cast<long long>(image.rgba.total());
  if (limits.fitPixels > 0 && pixels > limits.fitPixels) {
    // Each side shrinks by the square root of the pixel ratio: 4000 x 3000 with fitPixels
    // 3,000,000 gives 0.5, so 2000 x 1500. The lower bound of 1 keeps a very thin picture from
    // losing a side.
    const double scale = std::sqrt(static_cast<double>(limits.fitPixels) / static_cast<double>(pixels));
    const cv::Size fitted(std::max(1, static_cast<int>(image.rgba.cols * scale)),
                          std::max(1, static_cast<int>(image.rgba.rows * scale)));
    cv::Mat smaller;
    cv::resize(image.rgba, smaller, fitted, 0, 0, cv::INTER_AREA);
    image.rgba = smaller;
  }
  image.rgba = Oriented(image.rgba, orientation);
  return image;
}

cv::Mat DecodeImageRgba(std::span<const uint8_t> bytes) {
  return DecodeImage(bytes, {}).rgba;
}

}  // namespace facereel::engine
