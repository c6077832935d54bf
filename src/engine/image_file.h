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

// Decodes an encoded picture into 8-bit R, G, B, A (CV_8UC4), top row first. Grey pictures are spread
// over R, G and B, pictures without transparency are opaque, and 16-bit samples are rounded to 8 bits.
// The orientation a photo's metadata states is not applied. Returns an empty matrix when the bytes are
// no picture that can be decoded.
cv::Mat DecodeImageRgba(std::span<const uint8_t> bytes);

// Writes 8-bit R, G, B (CV_8UC3) pixels, top row first, as a PNG file, replacing any file of that name.
// Returns false when the file cannot be written.
bool WritePng(const std::filesystem::path& path, const cv::Mat& rgb);

}  // namespace facereel::engine
