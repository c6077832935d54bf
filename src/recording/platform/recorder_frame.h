#pragma once
// A frame buffer handed out by a recorder: RGB24, top row first, rows packed (stride = width * 3).
// Buffers are recycled, so an acquired frame holds an older picture: draw every pixel.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace facereel {

class RecorderFrame {
 public:
  RecorderFrame(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 3) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return width_ * 3; }
  std::span<uint8_t> pixels() { return pixels_; }
  std::span<const uint8_t> pixels() const { return pixels_; }
  uint8_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * stride(); }
  const uint8_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * stride(); }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> pixels_;
};

using RecorderFramePtr = std::unique_ptr<RecorderFrame>;

}  // namespace facereel
