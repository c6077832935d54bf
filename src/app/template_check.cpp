/*
 * Opens a template with OpenCV's FFmpeg backend and reads two frames, returning the first problem
 * met.
 */
#include "app/template_check.h"

#include <opencv2/videoio.hpp>

namespace facereel {

std::optional<std::string> CheckTemplateVideo(const std::string& path) {
  cv::VideoCapture capture;
  try {
    if (!capture.open(path, cv::CAP_FFMPEG)) return "the template video cannot be opened: " + path;
    cv::Mat frame;
    if (!capture.read(frame) || frame.empty()) return "the template video cannot be decoded: " + path;
    // A still picture can yield one frame, so only a second one shows that this is a video.
    if (!capture.read(frame) || frame.empty())
      return "the template video is a single picture, not a video: " + path;
  } catch (const cv::Exception&) {
    return "the template video cannot be decoded: " + path;
  }
  return std::nullopt;
}

}  // namespace facereel
