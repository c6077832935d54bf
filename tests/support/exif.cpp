#include "support/exif.h"

#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace facereel::testing {

std::vector<uint8_t> WithExifOrientation(std::vector<uint8_t> jpeg, int orientation) {
  const auto o = static_cast<uint8_t>(orientation);
  const std::vector<uint8_t> segment = {
      0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,        // APP1, its length, the EXIF mark
      'M',  'M',  0, 42, 0,   0,   0,   8,                // TIFF header, first directory at 8
      0,    1,                                            // one entry:
      0x01, 0x12, 0, 3,  0,   0,   0,   1,   0, o, 0, 0,  // orientation, a short
      0,    0,    0, 0};                                  // no next directory
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

std::filesystem::path WriteOrientedJpeg(const std::filesystem::path& path, const cv::Mat& rgb,
                                        int orientation) {
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  std::vector<uint8_t> bytes;
  if (!cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 95}))
    throw std::runtime_error("cannot encode " + path.string());
  bytes = WithExifOrientation(std::move(bytes), orientation);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace facereel::testing
