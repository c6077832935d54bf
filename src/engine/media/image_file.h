#pragma once
// Still pictures in files, read and written without OpenCV's image codecs: linking those would load
// about a hundred more shared libraries (GDAL and its tree) at every start of the program. JPEG and PNG
// go through libjpeg-turbo and libpng, the libraries OpenCV decodes them with, so the pixels are the
// ones it gave; the other still formats OpenCV read (BMP, WebP, TIFF, JPEG 2000, OpenEXR, Sun raster,
// the PNM family) go through FFmpeg's decoders.
//
//   cv::Mat rgba = DecodeImageRgba(bytes);   // empty when the bytes are no picture
//   WritePng("frame_00003.png", screen);     // screen: CV_8UC3, R, G, B
#include <cstdint>
#include <filesystem>
#include <opencv2/core.hpp>
#include <span>

namespace facereel::engine {

// The pixels a picture may take. A header is read before any pixel: a picture that would hold more
// than maxPixels as decoded is refused unread (a small file can state 30000 x 30000 pixels, 3.6 GB
// decoded). A picture of more than fitPixels is decoded scaled down to fit: a JPEG by libjpeg's scaled
// decode, which never holds the whole picture (so a JPEG may state up to 64 times maxPixels), any
// other picture shrunk by area averaging after it is decoded whole.
inline constexpr long long kDefaultMaxImagePixels = 64'000'000;
struct ImageLimits {
  long long maxPixels = kDefaultMaxImagePixels;
  long long fitPixels = 0;  // 0: pictures keep their own size
};

struct DecodedImage {
  cv::Mat rgba;                           // empty when the bytes gave no picture
  int statedWidth = 0, statedHeight = 0;  // as the header states them, before any orientation
  bool tooLarge = false;                  // refused for its size: rgba is empty
};

// Decodes an encoded picture into 8-bit R, G, B, A (CV_8UC4), top row first, turned as the orientation
// of its EXIF metadata says (all eight values, as phone galleries and browsers show them). Grey
// pictures are spread over R, G and B, pictures without transparency are opaque, and 16-bit samples
// are rounded to 8 bits.
DecodedImage DecodeImage(std::span<const uint8_t> bytes, const ImageLimits& limits);

// DecodeImage with the default limits: the picture, or an empty matrix when the bytes are no picture
// that can be decoded within them.
cv::Mat DecodeImageRgba(std::span<const uint8_t> bytes);

// Writes 8-bit R, G, B (CV_8UC3) pixels, top row first, as a PNG file, replacing any file of that name.
// Returns false when the file cannot be written.
bool WritePng(const std::filesystem::path& path, const cv::Mat& rgb);

}  // namespace facereel::engine
