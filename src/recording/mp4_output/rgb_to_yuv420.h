#pragma once
// Converts packed full-range RGB24 to planar limited-range BT.709 yuv420p (the layout H.264 takes).
// Written for the encoder's hot path: FFmpeg's general converter for RGB24 is several times slower.
#include <cstdint>

namespace facereel {

struct Yuv420Planes {
  uint8_t* y;
  int yStride;
  uint8_t* u;
  int uStride;
  uint8_t* v;
  int vStride;
};

// Requires even width and height >= 2; each 2 x 2 block of pixels gives one chroma sample (the mean
// of the block). Strides are in bytes. Bands of rows are converted in parallel.
void RgbToYuv420(const uint8_t* rgb, int rgbStride, int width, int height, const Yuv420Planes& out);

}  // namespace facereel
