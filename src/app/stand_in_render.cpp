/*
 * Derives progress from the clock alone: it reports until the length has passed or the callback
 * returns false, then writes a short text to the path after --output.
 */
#include "app/stand_in_render.h"

#include <algorithm>
#include <fstream>
#include <thread>

namespace facereel {

namespace {

constexpr long long kFrames = 50;
constexpr auto kReportEvery = std::chrono::milliseconds(100);

// An --output that is the last argument has no value and gives an empty path, like a missing one.
std::filesystem::path OutputIn(const std::vector<std::string>& args) {
  const auto it = std::find(args.begin(), args.end(), "--output");
  return it == args.end() || it + 1 == args.end() ? std::filesystem::path()
                                                  : std::filesystem::path(*(it + 1));
}

}  // namespace

service::RenderRunner StandInRender(std::chrono::milliseconds length) {
  return [length](const std::filesystem::path&, const std::vector<std::string>& args,
                  const service::ProgressCallback& onProgress) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      // For a length of 2 s, 500 ms gives 50 * 500 / 2000 = 12 frames; max avoids a division by
      // zero for length 0.
      const long long frames =
          std::min<long long>(kFrames, kFrames * elapsed / std::max(length, std::chrono::milliseconds(1)));
      // A stopped render returns here, before the result file is written.
      if (!onProgress({frames, kFrames})) return service::RenderOutcome{service::RenderEnd::Stopped, ""};
      if (elapsed >= length) break;
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(kReportEvery, length - elapsed));
    }
    std::ofstream(OutputIn(args), std::ios::binary) << "stand-in result\n";
    return service::RenderOutcome{service::RenderEnd::Finished, ""};
  };
}

}  // namespace facereel
