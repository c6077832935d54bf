/*
 * Encodes an RGB image as a JPEG in memory, adds the EXIF orientation to those bytes and writes
 * them out.
 */
#include "support/exif.h"

#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace facereel::testing {

std::filesystem::path WriteOrientedJpeg(const std::filesystem::path& path, const cv::Mat& rgb,
                                        int orientation) {
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  std::vector<uint8_t> bytes;
  if (!cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 95}))
    throw std::runtime_error("cannot encode " + path.string());
  // Only the tag is added; the pixels stay as passed in, so the caller turns them beforehand if
  // the photo should show upright.
  bytes = WithExifOrientation(std::move(bytes), orientation);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // This also catches a file that could not be opened, as the write then fails.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace facereel::testing
