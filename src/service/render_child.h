#pragma once
// One render as a child process: `facereel render ...` started with its own process group, at a lower
// scheduling priority than the service (so the API keeps answering while every worker renders), and
// killed with the service should the service die. Its progress and its one-line error are read from
// its standard error.
//
//   RenderOutcome outcome = RunRenderChild(program, args, [&](const RenderProgress& p) {
//     return queue.ReportProgress(id, p.frames, p.totalFrames);   // false: stop the render
//   });
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facereel::service {

struct RenderProgress {
  long long frames = 0, totalFrames = 0;
};

enum class RenderEnd {
  Finished,  // exit status 0
  Failed,    // a non-zero exit status or a signal: `error` says why
  Stopped,   // the progress callback asked to stop, and the child was ended
};

struct RenderOutcome {
  RenderEnd end = RenderEnd::Failed;
  std::string error;  // the child's own "facereel: error: ..." line without the prefix, or how it ended
};

// Called with the latest progress at least every quarter second while the child runs; returns false
// to have the child stopped.
using ProgressCallback = std::function<bool(const RenderProgress&)>;

// Requires: `program` an executable. Ensures: the child ran to its end (or was stopped: SIGTERM, and
//   SIGKILL two seconds later) and was reaped; its standard output went nowhere.
RenderOutcome RunRenderChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const ProgressCallback& onProgress);

// The frame counts of a progress line of the renderer ("rendering 40% (24/60 frames)"); nothing for
// any other line.
std::optional<RenderProgress> ParseProgressLine(std::string_view line);
// The message of an error line ("facereel: error: the photo cannot be read"); nothing for others.
std::optional<std::string> ParseErrorLine(std::string_view line);

}  // namespace facereel::service
