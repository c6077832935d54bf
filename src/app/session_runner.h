#pragma once
// Runs one session of the compositor scene on the engine, headless: hosted (the host sends the start
// message and takes the recording) or desktop (the scene sets itself up on the asset files). The
// session's events decide, as the outcome table says (session_outcome.h), whether it ends and how; a
// watchdog stops a session that cannot end.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/headless_host.h"
#include "engine/core/clock.h"
#include "engine/core/session_events.h"
#include "engine/scene/application.h"
#include "recording/mp4_output/partial_files.h"

namespace facereel {

namespace engine {
class Engine;
}

struct SessionOptions {
  engine::RuntimePlatform platform = engine::RuntimePlatform::Android;
  engine::ClockMode clockMode = engine::ClockMode::FixedStep;
  double fps = 30;
  std::string scene = "VideoCaptureVizorel";  // the scene the session runs
  std::vector<HostMessage> messages;          // sent when the compositor asks for the splash screen
  // Answered to "getAppDerectory"; empty when the recording goes to no file (standard output): the
  // paths announced are then names only, and nothing is removed at them.
  std::string outputDirectory;
  std::string nameBase = "facereel";  // answered to "getAppName"
  nlohmann::json settings = nlohmann::json::object();
  std::filesystem::path resourcesPath;
  // Hosted: the run ends when the host is handed the recording, or fails after this many frames.
  // Desktop: the run ends after this many frames.
  long long maxFrames = 0;
  // A photo without a face ends the session (rendering needs a face to put into the video).
  bool faceRequired = true;
  // False for a session nobody watches: its screen is not drawn (see engine::EngineOptions).
  bool screenShown = true;
  // The screen's size for the whole session, over the size a scene asks for as it starts (the
  // compositor asks for 720 x 1280); none: as the scenes ask.
  std::optional<cv::Size> screenSize;
  // Called once the engine exists, before the scene loads (to connect devices).
  std::function<void(engine::Engine&)> onStart;
  // Called with every session event, on the thread that reports it.
  std::function<void(const engine::SessionEvent&)> onEvent;
  // Called after every frame; return false to stop.
  std::function<bool(engine::Engine&, long long frame)> onFrame;
};

struct SessionResult {
  bool ok = false;
  std::string error;                                     // one line, when !ok
  int exitStatus = 1;                                    // the command's exit status for this outcome
  std::optional<std::string> videoPath;                  // the recording handed to the host
  std::optional<std::string> announcedPath;              // the last path announced
  std::vector<std::string> announcedPaths;               // every path announced, in order
  std::vector<InterruptCleanup::Guard> announcedGuards;  // announced files go if the run is interrupted
  std::vector<std::string> notices;                      // things the user should know (e.g. no sound)
  long long frames = 0;
};

SessionResult RunSession(const SessionOptions& options);

}  // namespace facereel
