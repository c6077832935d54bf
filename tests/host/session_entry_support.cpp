/*
 * Shared set-up for the session entry tests: it builds the media once, points a hosted session's
 * output at a folder beside them, and reads the captured log. The log helpers work on whole lines,
 * and waiting for a set-up means stepping frames until enough matching lines exist.
 */
#include "host/session_entry_support.h"

#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel::testing {
namespace fs = std::filesystem;

const EntryMedia& Media() {
  static const EntryMedia media = [] {
    EntryMedia m;
    m.dir = ScratchDir("host_session_entry");
    ClipOptions still;
    still.frames = 10;
    m.clip = MakeFaceClip(m.dir / "face.avi", still);
    m.photo = FacePhoto("2008_001322.jpg");
    m.tone = MakeToneWav(m.dir / "tone.wav", 1.0);
    fs::create_directories(m.dir / "out");
    return m;
  }();
  return media;
}

SessionFixtureOptions HostedOptions(std::vector<HostMessage> messages) {
  SessionFixtureOptions options;
  options.platform = engine::RuntimePlatform::Android;
  options.messages = std::move(messages);
  // Calling Media() here also guarantees that the "out" folder exists before a session uses it.
  options.outputDirectory = (Media().dir / "out").string();
  return options;
}

int CountLines(const engine::LogCapture& log, const std::string& text) {
  int n = 0;
  for (const auto& line : log.texts()) n += line == text;
  return n;
}

std::vector<std::string> LinesSince(const engine::LogCapture& log, size_t from) {
  const auto all = log.texts();
  // Clamped, so a `from` beyond the end gives an empty list.
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

::testing::AssertionResult StepUntilSetUp(SessionFixture& s, const std::string& video, int count) {
  // No separator: "a.mp4" is awaited as "capture patha.mp4".
  const std::string line = "capture path" + video;
  if (s.StepUntil([&] { return CountLines(s.log, line) >= count; }, 600))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no set-up on " << video << " within 600 frames";
}

}  // namespace facereel::testing
