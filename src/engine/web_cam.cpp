/*
 * Supplies camera frames from a V4L2 device or from a video file that plays in a loop. Both
 * constructors decode one frame, so a source that yields nothing throws on opening, and the frame
 * size is known before the first Read. The device hands out its next frame, while the file picks
 * its frame by the clock.
 */
#include "engine/web_cam.h"

#include <cmath>
#include <filesystem>
#include <opencv2/videoio.hpp>
#include <stdexcept>

namespace facereel::engine {

namespace {

class DeviceWebCam final : public WebCam {
 public:
  explicit DeviceWebCam(int index) : name_("/dev/video" + std::to_string(index)) {
    if (!capture_.open(index, cv::CAP_V4L2))
      throw std::runtime_error("the camera " + name_ + " cannot be opened");
    if (!capture_.read(first_) || first_.empty())
      throw std::runtime_error("the camera " + name_ + " delivers no frames");
    size_ = first_.size();
  }
  const std::string& name() const override { return name_; }
  cv::Size frameSize() const override { return size_; }
  bool Read(const Clock&, cv::Mat& bgr) override {
    // The frame taken to check the device is the first one shown.
    if (!first_.empty()) {
      bgr = first_;
      first_.release();
      return true;
    }
    if (!capture_.read(frame_) || frame_.empty()) return false;
    bgr = frame_;
    return true;
  }

 private:
  std::string name_;
  cv::VideoCapture capture_;
  cv::Mat first_, frame_;
  cv::Size size_;
};

class FileWebCam final : public WebCam {
 public:
  explicit FileWebCam(const std::string& path) : name_(std::filesystem::path(path).filename().string()) {
    if (!capture_.open(path, cv::CAP_FFMPEG) || !capture_.read(frame_) || frame_.empty())
      throw std::runtime_error("the camera file " + path + " has no frame that can be decoded");
    fps_ = capture_.get(cv::CAP_PROP_FPS);
    // Written as a negated range so that NaN also falls back to 30, like 0 or a rate of 1000 and
    // more.
    if (!(fps_ > 0 && fps_ < 1000)) fps_ = 30;
    size_ = frame_.size();
  }
  const std::string& name() const override { return name_; }
  cv::Size frameSize() const override { return size_; }

  bool Read(const Clock& clock, cv::Mat& bgr) override {
    if (started_) {
      // Real time: the file frame for the wall-clock time since the first read; fixed step: the next.
      const long long wanted = clock.mode() == ClockMode::RealTime
                                   ? static_cast<long long>(std::floor((clock.time() - startTime_) * fps_))
                                   : shown_ + 1;
      while (shown_ < wanted) {
        if (!NextFileFrame()) return false;
        ++shown_;
      }
    } else {
      // The frame decoded by the constructor counts as number 0, and time runs from this read.
      started_ = true;
      startTime_ = clock.time();
    }
    bgr = frame_;
    return true;
  }

 private:
  // Decodes the frame after the current one, starting the file again after its last.
  bool NextFileFrame() {
    if (capture_.read(frame_) && !frame_.empty()) return true;
    // Only the file position goes back; shown_ keeps counting, so the timing runs on across the
    // loop.
    capture_.set(cv::CAP_PROP_POS_FRAMES, 0);
    return capture_.read(frame_) && !frame_.empty();
  }

  std::string name_;
  cv::VideoCapture capture_;
  cv::Mat frame_;
  double fps_ = 30;
  cv::Size size_;
  bool started_ = false;
  double startTime_ = 0;
  long long shown_ = 0;
};

}  // namespace

std::unique_ptr<WebCam> OpenWebCamDevice(int index) {
  return std::make_unique<DeviceWebCam>(index);
}

std::unique_ptr<WebCam> OpenWebCamFile(const std::string& path) {
  return std::make_unique<FileWebCam>(path);
}

}  // namespace facereel::engine
