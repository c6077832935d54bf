#pragma once
// The image file module's decoders, one per library; callers use engine/image_file.h. Each returns
// what DecodeImageRgba states, or an empty matrix.
#include <cstdint>
#include <opencv2/core.hpp>
#include <span>

#include "engine/media/image_file.h"

namespace facereel::engine {

// Each decoder reads the header first and fills the stated size; it refuses (tooLarge) a picture that
// would hold more than limits.maxPixels as it decodes it. The JPEG decoder scales down by up to 8 to
// fit limits.fitPixels; the others leave that to the caller. The EXIF orientation is the caller's too:
// the decoders return the orientation their metadata states (1 when none).
DecodedImage DecodeJpeg(std::span<const uint8_t> bytes, const ImageLimits& limits, int& orientation);
DecodedImage DecodePng(std::span<const uint8_t> bytes, const ImageLimits& limits, int& orientation);
// The other still formats FFmpeg decodes, told apart by their first bytes; empty for anything else.
DecodedImage DecodeStillWithFfmpeg(std::span<const uint8_t> bytes, const ImageLimits& limits);

// The largest sides decoded: a header that states more is taken for a damaged or hostile file.
bool DecodableImageSize(long long width, long long height);

}  // namespace facereel::engine
