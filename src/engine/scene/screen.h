#pragma once
// The screen the main camera renders into. Resolution requests take effect at the start of the next
// frame, as on a device.
#include <opencv2/core.hpp>
#include <optional>

namespace facereel::engine {

class Screen {
 public:
  static constexpr int kNeverSleep = -1;

  Screen(int width = 720, int height = 1280) : width_(width), height_(height) {}

  int width() const { return width_; }
  int height() const { return height_; }
  void SetResolution(int width, int height, bool fullScreen = true);
  // Applies a pending request; returns true when the size changed.
  bool ApplyPending();

  int sleepTimeout = 0;

  // The last rendered picture, RGB, top row first, height x width.
  cv::Mat& image() { return image_; }
  const cv::Mat& image() const { return image_; }

 private:
  int width_, height_;
  struct Request {
    int width, height;
  };
  std::optional<Request> pending_;
  cv::Mat image_;
};

}  // namespace facereel::engine
