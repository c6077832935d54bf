#pragma once
// What the command line needs to know of a template video before the session: its frame size, its
// own frame rate and its length, which settle the session's defaults.
#include <opencv2/core.hpp>
#include <string>

namespace facereel {

struct TemplateFacts {
  int width = 0, height = 0;  // 0 when unknown
  double fps = 0;             // frames per second as the file states it; 0 when unknown
  long long frames = 0;       // as the file states it (an estimate for some formats)

  double seconds() const { return fps > 0 ? static_cast<double>(frames) / fps : 0; }
};

// Ensures: the facts FFmpeg reports for `path`; zeros for a file it cannot open.
TemplateFacts ReadTemplateFacts(const std::string& path);

// The screen a session of the template records by default: the template's frame, scaled down to
// maxFrame on its long side and made even (as H.264 wants it); 720 x 1280 when the size is unknown.
cv::Size TemplateScreenSize(const TemplateFacts& facts, int maxFrame);

}  // namespace facereel
