#include "app/template_facts.h"

#include <opencv2/videoio.hpp>

namespace facereel {

TemplateFacts ReadTemplateFacts(const std::string& path) {
  TemplateFacts facts;
  try {
    cv::VideoCapture capture(path, cv::CAP_FFMPEG);
    if (!capture.isOpened()) return facts;
    facts.width = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_WIDTH));
    facts.height = static_cast<int>(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
    facts.fps = capture.get(cv::CAP_PROP_FPS);
    facts.frames = static_cast<long long>(capture.get(cv::CAP_PROP_FRAME_COUNT));
  } catch (const cv::Exception&) {
    return {};
  }
  return facts;
}

}  // namespace facereel
