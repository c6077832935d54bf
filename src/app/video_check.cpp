#include "app/video_check.h"

#include <opencv2/videoio.hpp>

namespace facereel {

std::optional<std::string> CheckTemplateVideo(const std::string& path) {
  cv::VideoCapture capture;
  try {
    if (!capture.open(path, cv::CAP_FFMPEG)) return "the template video cannot be opened: " + path;
    cv::Mat frame;
    if (!capture.read(frame) || frame.empty()) return "the template video cannot be decoded: " + path;
    if (!capture.read(frame) || frame.empty())
      return "the template video is a single picture, not a video: " + path;
  } catch (const cv::Exception&) {
    return "the template video cannot be decoded: " + path;
  }
  return std::nullopt;
}

bool RecordingHasPictures(const std::string& path) {
  try {
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    cv::Mat frame;
    return capture.isOpened() && capture.read(frame) && !frame.empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace facereel
