#include "app/video_check.h"

#include "engine/media/video_decoder.h"

#include <cstdint>
#include <cstring>
#include <fstream>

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

long long CountWebpFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[12];
  if (!in.read(header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WEBP", 4) != 0)
    return 0;
  long long frames = 0;
  for (char chunk[8]; in.read(chunk, sizeof chunk);) {
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(chunk[4 + i]);
    // An animation holds its frames as ANMF chunks of the top-level list; chunks are padded to even.
    if (std::memcmp(chunk, "ANMF", 4) == 0) ++frames;
    in.seekg(size + (size & 1), std::ios::cur);
  }
  return frames;
}

bool RecordingHasPictures(const std::string& path) {
  if (CountWebpFrames(path) > 0) return true;
  engine::VideoDecoder video;
  cv::Mat frame;
  return video.Open(path, 1) && video.Read(frame) && !frame.empty();
}

}  // namespace facereel
