// Picture headers and EXIF metadata: any bytes are decoded within small limits, which a header that
// states more pixels must meet by refusal rather than allocation; whatever comes out is a picture of
// at most that many pixels, turned as its orientation says, never a crash or an overlong read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/media/exif_orientation.h"
#include "engine/media/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  constexpr long long kMaxPixels = 1 << 20;
  const facereel::engine::DecodedImage image = facereel::engine::DecodeImage(bytes, {kMaxPixels, 1 << 16});
  if (!image.rgba.empty() &&
      (image.rgba.type() != CV_8UC4 || static_cast<long long>(image.rgba.total()) > kMaxPixels))
    std::abort();
  if (image.tooLarge && !image.rgba.empty()) std::abort();
  // The same bytes as EXIF data of their own and as a JPEG's APP1 segment.
  const int orientation = facereel::engine::ExifOrientation(bytes);
  if (orientation < 1 || orientation > 8) std::abort();
  const int app1 = facereel::engine::ExifOrientationOfApp1(bytes);
  if (app1 < 1 || app1 > 8) std::abort();
  return 0;
}
