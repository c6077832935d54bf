#include "app/session_runner.h"

#include <chrono>
#include <memory>
#include <thread>

#include "app/exit_code.h"
#include "app/session_outcome.h"
#include "compositor/compositor_scene.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"

namespace facereel {

namespace {

// How long the sound track may take to load, in wall-clock time.
constexpr std::chrono::seconds kAudioLoadLimit{120};

engine::EngineOptions EngineOptionsFor(const SessionOptions& options) {
  engine::EngineOptions engineOptions;
  engineOptions.clockMode = options.clockMode;
  engineOptions.fps = options.fps;
  engineOptions.application.platform = options.platform;
  engineOptions.application.resourcesPath = options.resourcesPath;
  if (!options.outputDirectory.empty())
    engineOptions.application.persistentDataPath = options.outputDirectory;
  engineOptions.settings = options.settings;
  engineOptions.screenShown = options.screenShown;
  if (options.screenSize) {
    engineOptions.screenWidth = options.screenSize->width;
    engineOptions.screenHeight = options.screenSize->height;
  }
  return engineOptions;
}

// Whether the load in progress, which started at loadStart ({} for a load starting now), has taken
// longer than its limit.
bool SoundLoadTooLong(std::chrono::steady_clock::time_point& loadStart) {
  const auto now = std::chrono::steady_clock::now();
  if (loadStart == std::chrono::steady_clock::time_point{}) loadStart = now;
  return now - loadStart > kAudioLoadLimit;
}

}  // namespace

SessionResult RunSession(const SessionOptions& options) {
  SessionResult result;
  SessionOutcome outcome(options.faceRequired);
  auto host = std::make_shared<HeadlessHost>(engine::Application{}.identifier, options.messages,
                                             options.outputDirectory, options.nameBase);
  {
    engine::Engine engine(EngineOptionsFor(options));
    engine.events().Listen([&](const engine::SessionEvent& event) {
      outcome.Take(event);
      if (options.onEvent) options.onEvent(event);
    });
    engine.host().SetHost(host);
    RegisterScenes(engine);
    if (options.onStart) options.onStart(engine);
    engine.sceneManager().LoadScene(options.scene);

    const bool hosted = options.platform == engine::RuntimePlatform::Android;
    // The sound track loads on a worker thread while the engine steps idle frames, far more of them
    // than the session's own when the track is long; those frames do not count against the budget,
    // the load has a time limit of its own instead.
    long long counted = 0;
    std::chrono::steady_clock::time_point loadStart{};  // of the load in progress; {} for none
    for (result.frames = 0; counted < options.maxFrames; ++result.frames) {
      engine.Step();
      // Before the next frame applies what a scene asked for in this one.
      if (options.screenSize)
        engine.screen().SetResolution(options.screenSize->width, options.screenSize->height);
      if (outcome.ended()) break;
      if (hosted && host->wentBack()) break;
      if (options.onFrame && !options.onFrame(engine, result.frames)) break;
      if (!outcome.budgetPaused()) {
        ++counted;
        loadStart = {};
        continue;
      }
      // Idle frames cost nothing to skip, so leave the cores to the decoder.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (SoundLoadTooLong(loadStart)) {
        result.error =
            "the sound track did not load within " + std::to_string(kAudioLoadLimit.count()) + " s";
        break;
      }
    }
    if (hosted && !host->playedVideo() && !outcome.failure() && result.error.empty()) {
      result.error = host->wentBack()
                         ? "the session was ended with the back key before the recording was finished"
                         : "the session did not finish within " + std::to_string(options.maxFrames) +
                               " frames (watchdog)";
    }
  }  // the engine ends here: a recording still open is finished and handed over, or dropped below
  if (auto failure = outcome.failure()) {
    result.error = *failure;
    result.exitStatus = outcome.exitStatus();
  }
  result.notices = outcome.notices();
  result.videoPath = host->playedVideo();
  result.announcedPath = host->announcedPath();
  result.announcedPaths = host->announcedPaths();
  result.announcedGuards = host->TakeAnnouncedGuards();
  result.ok = result.error.empty();
  if (result.ok) result.exitStatus = kExitOk;
  return result;
}

}  // namespace facereel
