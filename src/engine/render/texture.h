#pragma once
// A texture: a block of pixels in one of three formats. Rows are stored bottom row first, so texel
// (x, y) with y counted upwards is what texture coordinate ((x + 0.5) / width, (y + 0.5) / height)
// shows; copies from and to top-row-first image matrices flip vertically (see bridge/).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/media/image_file.h"

namespace facereel::engine {

enum class TextureFormat { RGB24, RGBA32, R8 };

// Known at compile time too, for code specialised by format.
constexpr int BytesPerPixel(TextureFormat format) {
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

class Texture {
 public:
  // Requires width, height >= 1. The pixels start black (all bytes 0).
  Texture(int width, int height, TextureFormat format, bool mipChain = false);

  int width() const { return width_; }
  int height() const { return height_; }
  TextureFormat format() const { return format_; }
  int bytesPerPixel() const { return BytesPerPixel(format_); }
  size_t byteSize() const { return pixels_.size(); }

  // Decodes encoded image bytes (JPEG, PNG and the other formats engine/media/image_file.h reads; 16-bit
  // pictures are brought to 8 bits). On success the texture takes the picture's size and becomes
  // RGBA32 and true is returned; on failure it is left unchanged.
  bool LoadImage(std::span<const uint8_t> bytes) { return LoadImage(bytes, ImageLimits{}); }
  // The same within `limits` (see engine/media/image_file.h); the size the header stated and whether the
  // picture was refused for it go to `facts` when given (its pixels are not kept there).
  bool LoadImage(std::span<const uint8_t> bytes, const ImageLimits& limits, DecodedImage* facts = nullptr);

  // Replaces the pixels. Requires bytes.size() == byteSize().
  void LoadRawTextureData(std::span<const uint8_t> bytes);
  std::span<const uint8_t> GetRawTextureData() const { return pixels_; }
  std::span<uint8_t> rawData() { return pixels_; }
  uint8_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_ * bytesPerPixel(); }
  const uint8_t* row(int y) const {
    return pixels_.data() + static_cast<size_t>(y) * width_ * bytesPerPixel();
  }

  // Marks the pixels as uploaded. Kept so callers read like the engine they were written for; the
  // software renderer samples the pixels directly.
  void Apply(bool updateMipmaps = false, bool makeNoLongerReadable = false);

  std::string name;

 private:
  int width_;
  int height_;
  TextureFormat format_;
  std::vector<uint8_t> pixels_;
};

using TexturePtr = std::shared_ptr<Texture>;

}  // namespace facereel::engine
