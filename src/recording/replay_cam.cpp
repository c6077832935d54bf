/*
 * Records the main camera and one audio source into an MP4 file and passes the path to the host.
 * StartRecording checks the API level, then StartRecordingNew builds the clock, the recorder and
 * the inputs in that order, since each input is constructed from the other two. StopRecording
 * disposes the inputs before the recorder, whose callback leads to OnReplayNew. The shared flag
 * `handOver_` tells that callback whether to deliver the file or delete it.
 */
#include "recording/replay_cam.h"

#include <charconv>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/core/text_fields.h"
#include "engine/scene/engine.h"
#include "host/compositor_controls.h"
#include "host/host_bridge.h"
#include "host/stack_manger.h"

namespace facereel {

using engine::Engine;
using engine::Log;

ReplayCam* ReplayCam::_instace = nullptr;

namespace {
constexpr int kBitRate = 5184000;
constexpr int kKeyframeInterval = 3;

}  // namespace

// Without a StackManger instance this takes the logging branch, as a live session does; a video
// session without a compositor changes nothing and logs nothing.
void ShowLoadingUnlessLive() {
  auto* compositor = CompositorControls::Current();
  if (StackManger::_instace && !StackManger::_instace->liveface) {
    if (compositor) {
      compositor->ShowIndicator(Indicator::SaveLoading, false);
      compositor->ShowIndicator(Indicator::Loading, true);
    }
  } else {
    Log::Info("true loading");
  }
}

ReplayCam::~ReplayCam() {
  if (_instace == this) _instace = nullptr;
}

int ReplayCam::AudioSampleRate() {
  return Engine::Current().audio().outputSampleRate();
}
int ReplayCam::AudioChannelCount() {
  return Engine::Current().audio().speakerChannels();
}

void ReplayCam::Awake() {
  // The first instance to wake keeps the static pointer; later ones leave it, which is why
  // teardown clears it only when it equals `this`.
  if (!_instace) _instace = this;
  auto& screen = Engine::Current().screen();
  screen.SetResolution(screen.width(), screen.height(), true);
  RegisterMessage("OnBackButtonClick", [this](const std::string& s) { OnBackButtonClick(s); });
}

void ReplayCam::Start() {
  if (auto* cameraObject = Engine::Current().world().FindWithTag("MainCamera"))
    main = cameraObject->GetComponent<engine::Camera>();
}

void ReplayCam::OnDestroy() {
  DisposeInputs();
  if (videoRecordernew) videoRecordernew->Dispose();
  if (_instace == this) _instace = nullptr;
}

void ReplayCam::save1() {
  startrec = true;
  if (auto* compositor = CompositorControls::Current()) {
    compositor->ShowIndicator(Indicator::Play, false);
    compositor->ShowIndicator(Indicator::SaveLoading, true);
    compositor->StopAudio();
    compositor->playaging();
  }
  Log::Info("save");
  startply = true;
}

void ReplayCam::save(int) {
  StartRoutine(Example());
}

// Recording starts one second after save() is called; `startply` goes up once StartRecording has
// returned, even if that start was reported as failed.
engine::Routine ReplayCam::Example() {
  co_await engine::WaitSeconds{1};
  StartRecording();
  startply = true;
}

void ReplayCam::save2() {
  if (auto* s = microphoneSource.get()) s->Play();
}

// Reads the three characters after the first dash, so "API-33 (" gives "33 " and level 33; the
// blank is why Blanks::Allowed is passed. Text with no dash or no number there throws, and
// StartRecording and StopRecording call this outside a try block, so the exception reaches their
// caller.
int ReplayCam::GetSDKLevel() {
  const std::string& text = Engine::Current().application().operatingSystem;
  const size_t dash = text.find('-');
  if (dash == std::string::npos)
    throw std::invalid_argument("the operating system reports no API level: " + text);
  const std::optional<int> level =
      engine::ParseWholeNumber(std::string_view(text).substr(dash + 1, 3), engine::Blanks::Allowed);
  if (!level) throw std::invalid_argument("the operating system reports no API level: " + text);
  Log::Info("MYTest_sdk" + std::to_string(*level));
  return *level;
}

void ReplayCam::StartRecording() {
  auto* compositor = CompositorControls::Current();
  if (StackManger::_instace && !StackManger::_instace->liveface && compositor) {
    compositor->ShowIndicator(Indicator::Play, false);
    compositor->Rewind();
  }
  if (GetSDKLevel() > 22) {
    StartRecordingNew();
    return;
  }
  try {
    Log::Info("MYTest_in old start");
    Log::Info("inStart ReCam");
    seconds = 0;
    // Thrown straight into the catch below, so level 22 or lower is logged and reported as
    // RecordingFailed with no recorder created.
    throw std::runtime_error("the older recording interface is not offered by this recorder");
  } catch (const std::exception& e) {
    Log::Error(std::string("MYTest_ old while start recording : ") + e.what());
    engine::ReportSessionEvent(engine::SessionEventKind::RecordingFailed, e.what());
  }
}

void ReplayCam::StartRecordingNew() {
  try {
    Log::Info("MYTest_in only start");
    auto& screen = Engine::Current().screen();
    w = screen.width();
    h = screen.height();
    Log::Info("replaycam width" + std::to_string(w) + ": Height :" + std::to_string(h));
    Log::Info("MYTest_in new start");
    // The earlier recording goes first: its inputs were built from the clock and recorder that the
    // next lines replace, so they must be disposed while both still exist.
    DropRecording();
    recordingClocknew = std::make_unique<RealtimeClock>(Engine::Current().clock());
    // Each recording gets its own flag. The callback holds a copy of the pointer, so clearing a
    // replaced recording's flag leaves the next one's alone.
    handOver_ = std::make_shared<bool>(true);
    videoRecordernew = std::make_unique<MP4Recorder>(
        // At the engine's own rate, so that each frame the engine makes is one frame of the file.
        w, h, engine::FrameRate::FromFps(Engine::Current().clock().fps()), AudioSampleRate(),
        AudioChannelCount(),
        [this, self = engine::Ref<ReplayCam>(this), handOver = handOver_](std::string path) {
          if (!*handOver) {
            // The error_code overload reports through `ignored` instead of throwing, so a failed
            // delete does not escape the callback.
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
          } else if (self) {
            OnReplayNew(path);
          }
        },
        kBitRate, kKeyframeInterval);
    Log::Info("Next Step");
    cameraInput = std::make_unique<CameraInput>(*videoRecordernew, *recordingClocknew,
                                                std::vector<engine::Camera*>{main.get()});
    audioInput =
        std::make_unique<AudioInput>(*videoRecordernew, *recordingClocknew, microphoneSource.get(), true);
    engine::ReportSessionEvent(engine::SessionEventKind::RecordingStarted, videoRecordernew->path());
  } catch (const std::exception& e) {
    // The throw may have come before either input or the recorder existed; DisposeInputs skips
    // null ones, and resetting an empty pointer does nothing.
    DisposeInputs();
    videoRecordernew.reset();
    Log::Error(std::string("MYTest_while start recording : ") + e.what());
    engine::ReportSessionEvent(engine::SessionEventKind::RecordingFailed, e.what());
  }
}

void ReplayCam::DropRecording() {
  if (!videoRecordernew) return;
  DisposeInputs();
  // Must precede Dispose: a path delivered from here on finds false and is deleted rather than
  // played.
  if (handOver_) *handOver_ = false;
  videoRecordernew->Dispose();
  videoRecordernew.reset();
}

void ReplayCam::DisposeInputs() {
  if (audioInput) audioInput->Dispose(), audioInput.reset();
  if (cameraInput) cameraInput->Dispose(), cameraInput.reset();
}

void ReplayCam::StopRecording() {
  Log::Info("stop");
  if (GetSDKLevel() > 22) {
    startply = false;
    StopRecordingNew();
    Log::Info("stop recording, API level 23 and above");
    return;
  }
  Log::Info("stop recording, API level below 23");
  if (auto* s = microphoneSource.get()) s->Stop();
  startply = false;
  auto* compositor = CompositorControls::Current();
  if (StackManger::_instace && StackManger::_instace->liveface) {
    Log::Info("true loading");
  } else if (compositor) {
    compositor->ShowIndicator(Indicator::SaveLoading, false);
    compositor->ShowIndicator(Indicator::Loading, true);
  }
}

// `handOver_` stays true, so the finished file goes to OnReplayNew. The loading screen call runs
// even when no recorder exists, as after a failed start.
void ReplayCam::StopRecordingNew() {
  DisposeInputs();
  if (auto* s = microphoneSource.get()) s->Stop();
  if (videoRecordernew) {
    videoRecordernew->Dispose();
    videoRecordernew.reset();
  }
  ShowLoadingUnlessLive();
}

void ReplayCam::StopRecordingDisp() {
  Log::Info("true loading");
}

void ReplayCam::OnReplayNew(const std::string& path) {
  Log::Info("Saved recording to: " + path);
  ShowLoadingUnlessLive();
  HostBridge::PlayVideo(path);
  engine::ReportSessionEvent(engine::SessionEventKind::RecordingHandedOver, path);
}

void ReplayCam::OnReplay(const std::string& path) {
  Log::Info("Saved recording to: " + path);
}

void ReplayCam::OnBackButtonClick(const std::string&) {
  Engine::Current().sceneManager().LoadScene("Vizorel");
}

void ReplayCam::StartMicrophone() {
  auto& mic = Engine::Current().microphone();
  auto clip = mic.Start("Built-in Microphone", true, 60, 48000);
  if (auto* s = microphoneSource.get(); s && clip) {
    s->clip = clip;
    // The position is there at once for a file-backed microphone; a bounded wait keeps a silent
    // device from hanging the start.
    for (int i = 0; i < 1000 && mic.GetPosition("Built-in Microphone") <= 0; ++i) {
    }
    s->loop = true;
    s->Play();
  }
}

void ReplayCam::StopMicrophone() {
  Engine::Current().microphone().End("");
  if (auto* s = microphoneSource.get()) s->Stop();
}

}  // namespace facereel
