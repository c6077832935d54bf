/*
 * Decodes the first frame or two of a video, to judge a template before use or a recording after
 * it.
 */
#include "app/video_check.h"

#include "engine/video_decoder.h"

namespace facereel {

// One decoding thread: a check decodes a frame or two.
std::optional<std::string> CheckTemplateVideo(const std::string& path) {
  engine::VideoDecoder video;
  if (!video.Open(path, 1)) return "the template video cannot be opened: " + path;
  cv::Mat frame;
  if (!video.Read(frame) || frame.empty()) return "the template video cannot be decoded: " + path;
  if (!video.Read(frame) || frame.empty())
    return "the template video is a single picture, not a video: " + path;
  return std::nullopt;
}

// The short-circuit order matters: a frame is read only once the file has opened.
bool RecordingHasPictures(const std::string& path) {
  engine::VideoDecoder video;
  cv::Mat frame;
  return video.Open(path, 1) && video.Read(frame) && !frame.empty();
}

}  // namespace facereel
