// The camera module itself (see engine/media/camera_module.h): built into facereel-camera.so, not into the
// engine library.
#include <opencv2/videoio.hpp>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "engine/media/camera_module.h"

namespace facereel::engine {

namespace {

// Reads a V4L2 device through OpenCV. The constructor throws unless the device opens and delivers
// a frame, so an existing object has a known frame size.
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
      // Assignment shares the pixels; the release after it drops only this object's reference and
      // makes later calls read the device.
      bgr = first_;
      first_.release();
      return true;
    }
    if (!capture_.read(frame_) || frame_.empty()) return false;
    // The pixels are shared with frame_, which the next Read may overwrite; a caller that keeps
    // the picture longer needs a clone.
    bgr = frame_;
    return true;
  }

 private:
  std::string name_;
  cv::VideoCapture capture_;
  cv::Mat first_, frame_;
  cv::Size size_;
};

}  // namespace

}  // namespace facereel::engine

// C linkage keeps the exported name unmangled for lookup by plain text. That lookup checks no
// types, hence the assertion on the signature. If the constructor throws, `camera` is left as it
// was.
extern "C" __attribute__((visibility("default"))) void facereel_open_camera_device(
    int index, std::unique_ptr<facereel::engine::WebCam>& camera) {
  static_assert(
      std::is_same_v<decltype(facereel_open_camera_device), facereel::engine::OpenCameraDeviceFunction>);
  camera = std::make_unique<facereel::engine::DeviceWebCam>(index);
}
