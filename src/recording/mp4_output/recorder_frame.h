#pragma once
// A frame buffer handed out by a recorder: RGB24, top row first, rows packed (stride = width * 3).
// Buffers are recycled, so an acquired frame holds an older picture: draw every pixel.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <span>

namespace facereel {

class RecorderFrame {
 public:
  RecorderFrame(int width, int height) : width_(width), height_(height), pixels_(height, width, CV_8UC3) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 3; }
  std::span<uint8_t> pixels() { return {pixels_.data, pixels_.total() * 3}; }
  std::span<const uint8_t> pixels() const { return {pixels_.data, pixels_.total() * 3}; }
  uint8_t* row(int y) { return pixels_.ptr<uint8_t>(y); }
  const uint8_t* row(int y) const { return pixels_.ptr<uint8_t>(y); }
  // The pixels as an image that shares them (and keeps them alive): to be drawn into in place.
  cv::Mat image() const { return pixels_; }

 private:
  int width_;
  int height_;
  cv::Mat pixels_;  // continuous: rows packed
};

using RecorderFramePtr = std::unique_ptr<RecorderFrame>;

}  // namespace facereel
