/*
 * Gathers a template's size, rate and length through one of two readers, the compositor's for a
 * still picture and the decoder for a video, then derives the default screen from them. When
 * opening fails, the facts keep their zeros, and those lead to the fallback screen.
 */
#include "app/template_facts.h"

#include <algorithm>

#include "compositor/frame_geometry.h"
#include "compositor/template_reader.h"
#include "engine/media/still_picture.h"
#include "engine/media/video_decoder.h"

namespace facereel {

TemplateFacts ReadTemplateFacts(const std::string& path) {
  TemplateFacts facts;
  if (engine::IsStillPicture(path)) {
    // As the compositor reads it: upright, kStillFrames frames at 30 fps.
    TemplateReader still;
    if (!still.open(path)) return facts;
    facts.width = static_cast<int>(still.get(cv::CAP_PROP_FRAME_WIDTH));
    facts.height = static_cast<int>(still.get(cv::CAP_PROP_FRAME_HEIGHT));
    facts.fps = still.get(cv::CAP_PROP_FPS);
    facts.frames = kStillFrames;
    return facts;
  }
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
  // Clearing the lowest bit rounds down to even, so 607 becomes 606.
  return {std::max(2, frame.width & ~1), std::max(2, frame.height & ~1)};
}

}  // namespace facereel
