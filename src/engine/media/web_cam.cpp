/*
 * Plays a video file as an endless camera. The constructor decodes the first frame, which fixes
 * the frame size and is what the first Read hands out. Later Reads work out from the clock which
 * frame is due and decode forward to it, reopening the file when it runs out.
 */
#include "engine/media/web_cam.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "engine/core/thread_budget.h"
#include "engine/media/video_decoder.h"

namespace facereel::engine {

namespace {

class FileWebCam final : public WebCam {
 public:
  explicit FileWebCam(const std::string& path)
      : path_(path), name_(std::filesystem::path(path).filename().string()) {
    if (!Open() || !video_.Read(frame_) || frame_.empty())
      throw std::runtime_error("the camera file " + path + " has no frame that can be decoded");
    fps_ = video_.Fps();
    // Written as a negation so that NaN also falls back to 30.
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
      // At 25 frames a second, 0.5 s after the first read, wanted is 12: the frames up to it are
      // decoded in turn and the last is shown. When none is due yet, the current frame is given
      // again.
      while (shown_ < wanted) {
        if (!NextFileFrame()) return false;
        ++shown_;
      }
    } else {
      started_ = true;
      // Time counts from the first Read, so a delay after opening skips no frames.
      startTime_ = clock.time();
    }
    bgr = frame_;
    return true;
  }

 private:
  bool Open() { return video_.Open(path_, ThreadBudget::Current().decoderThreads); }

  // Decodes the frame after the current one, starting the file again after its last.
  bool NextFileFrame() {
    if (video_.Read(frame_) && !frame_.empty()) return true;
    // A second failure, right after reopening, makes Read return false rather than loop forever.
    return Open() && video_.Read(frame_) && !frame_.empty();
  }

  std::string path_;
  std::string name_;
  VideoDecoder video_;
  cv::Mat frame_;
  double fps_ = 30;
  cv::Size size_;
  bool started_ = false;
  double startTime_ = 0;
  // Frames advanced since the first Read; it runs on when the file restarts, as wanted does.
  long long shown_ = 0;
};

}  // namespace

std::unique_ptr<WebCam> OpenWebCamFile(const std::string& path) {
  return std::make_unique<FileWebCam>(path);
}

}  // namespace facereel::engine
