/*
 * Copies pixels between textures and matrices one row at a time, sending row r to row height - 1 -
 * r because the two store their rows in opposite vertical order. Both public functions check size
 * and type before they write any pixel, and take the matching matrix type from MatTypeFor.
 * Channels keep their order, so a colour matrix here holds red first, not OpenCV's customary blue.
 */
#include "bridge/mat_texture.h"

#include <cstring>
#include <opencv2/core/check.hpp>
#include <string>

#include "engine/core/errors.h"
#include "engine/render/row_bands.h"

namespace facereel {
namespace {

constexpr int kMinCopyRows = 64;  // smaller images are copied by one thread

// The one table of matching pairs: both directions test against it, so a new texture format needs
// its case here and in FormatName.
int MatTypeFor(engine::TextureFormat format) {
  switch (format) {
    case engine::TextureFormat::RGB24:
      return CV_8UC3;
    case engine::TextureFormat::RGBA32:
      return CV_8UC4;
    case engine::TextureFormat::R8:
      return CV_8UC1;
  }
  return CV_8UC4;
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string FormatName(engine::TextureFormat format) {
  switch (format) {
    case engine::TextureFormat::RGB24:
      return "RGB24";
    case engine::TextureFormat::RGBA32:
      return "RGBA32";
    case engine::TextureFormat::R8:
      return "R8";
  }
  return "unknown";
}

// Copies whole rows, flipping; bytes per row are equal on both sides. A frame is uploaded every step.
void CopyRowsFlipped(const cv::Mat& src, engine::Texture& dst) {
  // Widened before multiplying, so the product is formed in size_t rather than int.
  const size_t rowBytes = static_cast<size_t>(dst.width()) * dst.bytesPerPixel();
  const int h = dst.height();
  // Bands can run side by side because each source row has its own target row: with h = 4, rows 0
  // to 3 go to 3, 2, 1 and 0.
  engine::ForEachRowBand(h, kMinCopyRows, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) std::memcpy(dst.row(h - 1 - r), src.ptr<uint8_t>(r), rowBytes);
  });
}

// The input steps 4 bytes and the output 3, so a row cannot be copied in one memcpy; a pixel 10,
// 20, 30, 255 arrives as 10, 20, 30.
void CopyRowsFlippedDroppingAlpha(const cv::Mat& src, engine::Texture& dst) {
  const int w = dst.width(), h = dst.height();
  for (int r = 0; r < h; ++r) {
    const uint8_t* in = src.ptr<uint8_t>(r);
    uint8_t* out = dst.row(h - 1 - r);
    for (int c = 0; c < w; ++c, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
}

}  // namespace

void TextureToMat(const engine::Texture& src, cv::Mat& dst) {
  const int type = MatTypeFor(src.format());
  // A matrix that already has pixels is never reallocated, so one that views part of a larger
  // matrix is filled in place; ptr(r) below follows its row step.
  if (!dst.empty()) {
    if (dst.cols != src.width() || dst.rows != src.height())
      throw engine::ArgumentException("TextureToMat: matrix size " + SizeText(dst.cols, dst.rows) +
                                          " does not match texture size " +
                                          SizeText(src.width(), src.height()),
                                      "dst");
    if (dst.type() != type)
      throw engine::ArgumentException("TextureToMat: a " + FormatName(src.format()) + " texture needs a " +
                                          cv::typeToString(type) + " matrix, not " +
                                          cv::typeToString(dst.type()),
                                      "dst");
  } else {
    dst.create(src.height(), src.width(), type);
  }
  const size_t rowBytes = static_cast<size_t>(src.width()) * src.bytesPerPixel();
  const int h = src.height();
  for (int r = 0; r < h; ++r) std::memcpy(dst.ptr<uint8_t>(r), src.row(h - 1 - r), rowBytes);
}

void MatToTexture(const cv::Mat& src, engine::Texture& dst) {
  if (src.cols != dst.width() || src.rows != dst.height())
    throw engine::ArgumentException("MatToTexture: matrix size " + SizeText(src.cols, src.rows) +
                                        " does not match texture size " + SizeText(dst.width(), dst.height()),
                                    "src");
  // The exact match comes first, so a CV_8UC4 matrix keeps its alpha in an RGBA32 texture and
  // loses it only for RGB24.
  if (src.type() == MatTypeFor(dst.format())) {
    CopyRowsFlipped(src, dst);
  } else if (src.type() == CV_8UC4 && dst.format() == engine::TextureFormat::RGB24) {
    CopyRowsFlippedDroppingAlpha(src, dst);
  } else {
    throw engine::ArgumentException("MatToTexture: a " + cv::typeToString(src.type()) +
                                        " matrix cannot be copied into a " + FormatName(dst.format()) +
                                        " texture",
                                    "src");
  }
}

}  // namespace facereel
