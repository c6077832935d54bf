#include "app/template_facts.h"

#include <algorithm>

#include "compositor/frame_geometry.h"
#include "engine/video_decoder.h"

namespace facereel {

TemplateFacts ReadTemplateFacts(const std::string& path) {
  TemplateFacts facts;
  engine::VideoDecoder video;
  if (!video.Open(path, 1)) return facts;
  facts.width = video.Width();
  facts.height = video.Height();
  facts.fps = video.Fps();
  facts.frames = video.FrameCount();
  return facts;
}

cv::Size TemplateScreenSize(const TemplateFacts& facts, int maxFrame) {
  if (facts.width <= 0 || facts.height <= 0) return {720, 1280};
  const cv::Size frame = CappedFrameSize({facts.width, facts.height}, maxFrame);
  return {std::max(2, frame.width & ~1), std::max(2, frame.height & ~1)};
}

}  // namespace facereel
