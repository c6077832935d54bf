#pragma once
// What the command line needs to know of a template video before the session: its frame size, its
// own frame rate and its length, which settle the session's defaults.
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

}  // namespace facereel
