/*
 * Holds a texture's pixels as one tightly packed byte buffer and fills it from an encoded picture
 * or from raw bytes. LoadImage replaces size, format and pixels together, always ending in RGBA32,
 * while LoadRawTextureData keeps the size and format and only overwrites the contents.
 */
#include "engine/texture.h"

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/errors.h"

namespace facereel::engine {

int BytesPerPixel(TextureFormat format) {
  switch (format) {
    case TextureFormat::RGB24:
      return 3;
    case TextureFormat::RGBA32:
      return 4;
    case TextureFormat::R8:
      return 1;
  }
  return 4;
}

Texture::Texture(int width, int height, TextureFormat format, bool /*mipChain*/)
    : width_(width), height_(height), format_(format) {
  if (width < 1 || height < 1) throw ArgumentException("Texture size must be positive.", "width");
  pixels_.assign(static_cast<size_t>(width) * height * BytesPerPixel(format), 0);
}

bool Texture::LoadImage(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return false;
  const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<uint8_t*>(bytes.data()));
  cv::Mat decoded = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
  if (decoded.empty()) return false;
  // Photos of 16 bits a channel (PNG, TIFF) and floating-point ones keep their picture at 8 bits.
  if (decoded.depth() == CV_16U)
    decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
  else if (decoded.depth() == CV_32F)
    decoded.convertTo(decoded, CV_8U, 255.0);
  // Depths without a conversion above are refused, since the colour conversions below must end in
  // one byte per channel.
  if (decoded.depth() != CV_8U) return false;
  cv::Mat rgba;
  switch (decoded.channels()) {
    case 1:
      cv::cvtColor(decoded, rgba, cv::COLOR_GRAY2RGBA);
      break;
    case 3:
      cv::cvtColor(decoded, rgba, cv::COLOR_BGR2RGBA);
      break;
    case 4:
      cv::cvtColor(decoded, rgba, cv::COLOR_BGRA2RGBA);
      break;
    default:
      return false;
  }
  cv::flip(rgba, rgba, 0);  // bottom row first
  // Members change only from here on, so a failed load leaves the previous picture intact.
  width_ = rgba.cols;
  height_ = rgba.rows;
  format_ = TextureFormat::RGBA32;
  // The conversion allocated rgba as one continuous block, so this range has no row padding.
  pixels_.assign(rgba.datastart, rgba.dataend);
  return true;
}

void Texture::LoadRawTextureData(std::span<const uint8_t> bytes) {
  // The size must match exactly: a 4 x 2 RGB24 texture takes 24 bytes.
  if (bytes.size() != pixels_.size())
    throw ArgumentException("LoadRawTextureData: not enough data provided (will result in overread).",
                            "data");
  std::copy(bytes.begin(), bytes.end(), pixels_.begin());
}

void Texture::Apply(bool, bool) {}

}  // namespace facereel::engine
