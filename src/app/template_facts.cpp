/*
 * Reads a video's size, rate and length through VideoDecoder, returning the zero defaults when the
 * file does not open.
 */
#include "app/template_facts.h"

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

}  // namespace facereel
