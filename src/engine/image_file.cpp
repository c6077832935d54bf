/*
 * Chooses a decoder by the leading bytes, never by file name, and holds the size limit the
 * decoders share.
 */
#include "engine/image_file.h"

#include <algorithm>
#include <string_view>

#include "engine/image_codecs.h"

namespace facereel::engine {

namespace {

constexpr long long kMaxSide = 1 << 20;
constexpr long long kMaxPixels = 1 << 30;

bool StartsWith(std::span<const uint8_t> bytes, std::string_view signature) {
  // The cast matters where char is signed: 0xFF would otherwise compare as -1 against 255.
  return bytes.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), bytes.begin(),
                    [](char s, uint8_t b) { return static_cast<uint8_t>(s) == b; });
}

}  // namespace

bool DecodableImageSize(long long width, long long height) {
  // Checking the sides first keeps the product within 2^40, so it cannot overflow.
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

cv::Mat DecodeImageRgba(std::span<const uint8_t> bytes) {
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return DecodeJpegRgba(bytes);
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return DecodePngRgba(bytes);
  return DecodeStillWithFfmpeg(bytes);
}

}  // namespace facereel::engine
