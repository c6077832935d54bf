#pragma once
// A live camera: a capture device, or a video file that plays as one. The live scene reads one frame
// per engine frame; the engine holds at most one camera, set by the host.
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "engine/core/clock.h"

namespace facereel::engine {

class WebCam {
 public:
  virtual ~WebCam() = default;
  // What the user knows the camera by ("/dev/video0", the file's name).
  virtual const std::string& name() const = 0;
  // The size of the camera's frames.
  virtual cv::Size frameSize() const = 0;
  // The next frame at the clock's time, 8-bit B, G, R, shared with the camera until the next Read.
  // Returns false once the camera stopped delivering; the frame is then left as it was.
  virtual bool Read(const Clock& clock, cv::Mat& bgr) = 0;
};

// V4L2 device /dev/video<index>, read through the camera module (engine/media/camera_module.h). Throws
// std::runtime_error naming the device when it cannot be opened (the module among the reasons) or gives
// no first frame.
std::unique_ptr<WebCam> OpenWebCamDevice(int index);
// A video file played in a loop: in real time at its own frame rate, on a fixed-step clock one file
// frame per engine frame. Throws std::runtime_error naming the file when it has no decodable frame.
std::unique_ptr<WebCam> OpenWebCamFile(const std::string& path);

}  // namespace facereel::engine
