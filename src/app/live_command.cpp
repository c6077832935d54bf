#include "app/live_command.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "app/command_support.h"
#include "app/commands.h"
#include "app/live_sources.h"
#include "app/progress_bar.h"
#include "app/run_log.h"
#include "app/session_outcome.h"
#include "app/session_runner.h"
#include "bridge/asset_resolver.h"
#include "compositor/compositor_scene.h"
#include "engine/core/session_events.h"
#include "engine/scene/engine.h"
#include "recording/record_button.h"
#include "recording/replay_cam_video.h"

namespace facereel {
namespace fs = std::filesystem;

namespace {

// The countdown starts this long after the press that starts the recording.
constexpr double kCountdownDelay = RecordButton::kSecondPressWindow;
// Time after the longest recording's end for the file to be finished and handed over.
constexpr double kFinishMargin = 2.0;

// "recordMicrophone=..." belongs to the live controller; every other bare field to the compositor.
std::vector<std::string> LiveSets(std::vector<std::string> sets) {
  // Only texts beginning with the bare field name are changed; one that already names an object is
  // left as given.
  for (auto& set : sets)
    if (set.rfind("recordMicrophone=", 0) == 0) set = "ReplayCamVideo." + set;
  return sets;
}

// `--microphone none`: the user asked for no microphone, and is not warned that there is none.
constexpr const char* kNoMicrophone = "none";

void DropNotice(SessionResult& result, engine::SessionEventKind kind) {
  const std::string notice = OutcomeMessage(OutcomeRuleFor(kind), "");
  std::erase(result.notices, notice);
}

// Does nothing when the scene has no such object or the object has no RecordButton component.
void PressRecordButton(engine::Engine& engine) {
  if (auto* object = engine.world().Find("RecordButton"))
    if (auto* button = object->GetComponent<RecordButton>()) button->startRecord();
}

// The times the record button is pressed, in order: 1 s without --press.
std::optional<std::vector<double>> PressTimes(const LiveRequest& r) {
  std::vector<double> presses = r.presses.empty() ? std::vector<double>{1.0} : r.presses;
  for (double t : presses)
    if (!(t >= 0 && t < 3600)) return std::nullopt;
  std::sort(presses.begin(), presses.end());
  return presses;
}

// Where the recordings go, checked against the inputs that are files (a camera or microphone may be
// a device).
OutputCheck CheckLiveOutput(const LiveRequest& r) {
  const auto fileOrNone = [](const std::string& choice) {
    return ReadableFile(choice) ? choice : std::string();
  };
  const std::vector<NamedInput> inputs{{"camera", fileOrNone(r.camera)},
                                       {"photo", r.photo},
                                       {"microphone file", fileOrNone(r.microphone)},
                                       {"settings file", r.settingsFile}};
  return CheckOutputPath(r.output, inputs, r.overwrite, AskOnTerminal);
}

}  // namespace

int RunLive(const LiveRequest& r) {
  RunLog log(r.verbose, r.logFile);
  if (log.problem()) return Fail(*log.problem(), kExitUsage);
  if (r.photo.empty()) return Fail("no photo given (--photo)", kExitUsage);
  if (!ReadableFile(r.photo)) return Fail("the photo '" + r.photo + "' is not a readable file", kExitUsage);
  if (r.output.empty()) return Fail("no output given (-o OUT.mp4)", kExitUsage);
  const std::optional<std::vector<double>> pressTimes = PressTimes(r);
  if (!pressTimes) return Fail("a press time must be between 0 and 3600 seconds", kExitUsage);
  const std::vector<double>& presses = *pressTimes;
  const OutputCheck output = CheckLiveOutput(r);
  if (!output.plan) return Fail(output.problem, kExitUsage);
  std::unique_ptr<engine::WebCam> camera;
  if (auto problem = OpenCamera(r.camera, camera)) return Fail(problem->message, problem->exitCode);
  std::unique_ptr<engine::MicrophoneDevice> microphone;
  if (auto problem = OpenMicrophone(r.microphone, microphone))
    return Fail(problem->message, problem->exitCode);

  SessionOptions options;
  if (auto problem = LoadSettings(r.settingsFile, LiveSets(r.sets), options.settings))
    return Fail(*problem, kExitUsage);
  if (auto problem = ApplyPhotoFace(r.photoFace, options.settings)) return Fail(*problem, kExitUsage);
  AssetOverrides assets;  // the live scene's mask record is the user's photo
  assets.Set("mask.jpg", fs::absolute(r.photo).string());
  options.scene = kLiveScene;
  const fs::path outputPath = fs::absolute(r.output);
  options.outputDirectory = (output.plan->intoFolder ? outputPath : outputPath.parent_path()).string();
  options.resourcesPath = fs::path(GetFilePath("22.png")).parent_path();
  options.onStart = [&](engine::Engine& engine) {
    engine.SetWebCam(std::move(camera));
    if (microphone) engine.microphone().SetDevice(std::move(microphone));
  };
  // The latest a recording started by the last press can end by itself; one still running then (a
  // second press within the countdown's delay leaves it to the scene) is stopped as the session ends.
  const double sessionEnd = presses.back() + kCountdownDelay + RecordButton::MaxRecordingTime + 0.5;
  options.maxFrames = static_cast<long long>(std::ceil((sessionEnd + kFinishMargin) * options.fps)) + 1;
  size_t nextPress = 0;
  bool stoppedAtEnd = false;
  ProgressBar bar("recording", !r.quiet);
  log.SetProgressBar(&bar);
  const auto sessionFrames = static_cast<long long>(std::ceil(sessionEnd * options.fps));
  options.onEvent = [&log](const engine::SessionEvent& event) { log.Event(event); };
  options.onFrame = [&](engine::Engine& engine, long long) {
    const double now = engine.clock().time();
    for (; nextPress < presses.size() && presses[nextPress] <= now + 1e-9; ++nextPress)
      PressRecordButton(engine);
    auto* controller = ReplayCamVideo::_instace;
    if (now >= sessionEnd && !stoppedAtEnd && controller && controller->recording()) {
      stoppedAtEnd = true;
      engine::ReportSessionEvent(engine::SessionEventKind::RecordingLeftRunning);
      controller->StopRecording();
    }
    bar.Update(static_cast<long long>(now * options.fps), sessionFrames);
    return true;
  };

  SessionResult result = RunSession(options);
  // The event reported above is the session's notice already.
  if (r.microphone == kNoMicrophone) DropNotice(result, engine::SessionEventKind::MicrophoneMissing);
  if (result.ok) bar.Update(sessionFrames, sessionFrames);
  bar.Finish();
  log.SetProgressBar(nullptr);
  return DeliverRecording(result, outputPath, *output.plan, OutputFormat{}, log);
}

}  // namespace facereel
