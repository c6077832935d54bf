/*
 * Holds a texture's pixels in one byte buffer, filled with zeros, from a decoded image or from raw
 * bytes. Decoded images replace size and format; raw bytes must fit the existing ones.
 */
#include "engine/render/texture.h"

#include <algorithm>
#include <cstring>

#include "engine/core/errors.h"

namespace facereel::engine {

Texture::Texture(int width, int height, TextureFormat format, bool /*mipChain*/)
    : width_(width), height_(height), format_(format) {
  if (width < 1 || height < 1) throw ArgumentException("Texture size must be positive.", "width");
  pixels_.assign(static_cast<size_t>(width) * height * BytesPerPixel(format), 0);
}

bool Texture::LoadImage(std::span<const uint8_t> bytes, const ImageLimits& limits, DecodedImage* facts) {
  DecodedImage decoded = DecodeImage(bytes, limits);
  // The pixels are moved out first, so `facts` receives the other results without them, even when
  // decoding failed. A failure leaves the texture unchanged.
  const cv::Mat rgba = std::move(decoded.rgba);
  if (facts) *facts = std::move(decoded);
  if (rgba.empty()) return false;
  width_ = rgba.cols;
  height_ = rgba.rows;
  format_ = TextureFormat::RGBA32;
  pixels_.resize(rgba.total() * 4);
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y)
    std::memcpy(row(y), rgba.ptr(height_ - 1 - y), rowBytes);  // bottom row first
  return true;
}

void Texture::LoadRawTextureData(std::span<const uint8_t> bytes) {
  // Longer data is refused as well as shorter.
  if (bytes.size() != pixels_.size())
    throw ArgumentException("LoadRawTextureData: not enough data provided (will result in overread).",
                            "data");
  std::copy(bytes.begin(), bytes.end(), pixels_.begin());
}

void Texture::Apply(bool, bool) {}

}  // namespace facereel::engine
