/*
 * Runs live-mode recordings: a start builds the clock, recorder, camera input, microphone and
 * audio input in turn, and a stop ends the microphone and inputs before disposing the recorder.
 * The recorder's callback goes to the static HandOver or deletes the file, depending on the flag
 * it shares with `handOver_`. A non-null `videoRecordernew` marks a running recording, which is
 * how OnDestroy finds one left over. The API level is read through ReplayCam.
 */
#include "recording/replay_cam_video.h"

#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/scene/engine.h"
#include "host/host_bridge.h"
#include "recording/replay_cam.h"

namespace facereel {

using engine::Engine;
using engine::Log;

ReplayCamVideo* ReplayCamVideo::_instace = nullptr;

namespace {
constexpr int kFrameRate = 30;
constexpr int kBitRate = 5184000;
constexpr int kKeyframeInterval = 3;
constexpr int kMicrophoneClipSeconds = 10;
constexpr int kFallbackFrequency = 44100;
}  // namespace

ReplayCamVideo::~ReplayCamVideo() {
  if (_instace == this) _instace = nullptr;
}

void ReplayCamVideo::Awake() {
  if (!_instace) _instace = this;
  Engine::Current().screen().SetResolution(720, 1280, true);
  RegisterMessage("OnBackButtonClick", [this](const std::string& s) { OnBackButtonClick(s); });
}

void ReplayCamVideo::Start() {
  if (auto* cameraObject = Engine::Current().world().FindWithTag("MainCamera"))
    main = cameraObject->GetComponent<engine::Camera>();
}

void ReplayCamVideo::OnDestroy() {
  if (recording()) {
    Log::Warning("The recording was still running when the live scene ended; it is stopped now.");
    engine::ReportSessionEvent(engine::SessionEventKind::RecordingLeftRunning);
    // Calls the new path directly, without the API level check, whose parsing can throw; a
    // recorder exists only if that path started it. Stopping here, before the members are
    // destroyed, lets the microphone and inputs be ended in order.
    StopRecordingNew();
  }
  if (_instace == this) _instace = nullptr;
}

engine::Routine ReplayCamVideo::Example() {
  co_await engine::WaitSeconds{2};
  startply = true;
}

void ReplayCamVideo::save2() {
  if (auto* s = microphoneSource.get()) s->Play();
}

int ReplayCamVideo::GetSDKLevel() {
  return ReplayCam::GetSDKLevel();
}

void ReplayCamVideo::StartRecording() {
  if (GetSDKLevel() > 22) {
    StartRecordingNew();
    return;
  }
  try {
    Log::Info("MYTest_in old start");
    Log::Info("inStart ReCam");
    seconds = 0;
    // Raised only to reach the catch, which turns an unsupported level into a log line and a
    // RecordingFailed event.
    throw std::runtime_error("the older recording interface is not offered by this recorder");
  } catch (const std::exception& e) {
    Log::Error(std::string("MYTest_ old while start recording : ") + e.what());
    engine::ReportSessionEvent(engine::SessionEventKind::RecordingFailed, e.what());
  }
}

void ReplayCamVideo::StartRecordingNew() {
  try {
    Log::Info("MYTest_in only start");
    auto& mic = Engine::Current().microphone();
    if (mic.devices().empty())
      Log::Warning("Microphone not connected!");
    else
      mic.GetDeviceCaps("", minFreq, maxFreq);
    // The file size is independent of the 720 x 1280 set in Awake; both are 9:16 (720/1280 =
    // 1080/1920 = 0.5625), so the two shapes agree.
    w = kWidth;
    h = kHeight;
    Log::Info("MYTest_in new start");
    // Disposes the inputs of a recording still running before the clock they were built with is
    // replaced; its file is deleted, not handed over.
    DropRecording();
    recordingClocknew = std::make_unique<RealtimeClock>(Engine::Current().clock());
    handOver_ = std::make_shared<bool>(true);
    // The hand-over does not need this controller: a recording stopped as the scene ends still
    // reaches the host.
    videoRecordernew = std::make_unique<MP4Recorder>(
        w, h, kFrameRate, ReplayCam::AudioSampleRate(), ReplayCam::AudioChannelCount(),
        [handOver = handOver_](std::string path) {
          if (*handOver) return HandOver(path);
          std::error_code ignored;
          std::filesystem::remove(path, ignored);
        },
        kBitRate, kKeyframeInterval);
    Log::Info("Next Step");
    cameraInput = std::make_unique<CameraInput>(*videoRecordernew, *recordingClocknew,
                                                std::vector<engine::Camera*>{main.get()});
    // Comes before the audio input so that `microphoneSource` already has its clip and has been
    // told to play when the input is built on it.
    if (recordMicrophone) StartMicrophone();
    audioInput =
        std::make_unique<AudioInput>(*videoRecordernew, *recordingClocknew, microphoneSource.get(), true);
    engine::ReportSessionEvent(engine::SessionEventKind::RecordingStarted, videoRecordernew->path());
  } catch (const std::exception& e) {
    // Resetting the recorder also makes recording() false, so OnDestroy does not mistake a failed
    // start for one in progress.
    DisposeInputs();
    videoRecordernew.reset();
    Log::Error(std::string("MYTest_while start recording : ") + e.what());
    engine::ReportSessionEvent(engine::SessionEventKind::RecordingFailed, e.what());
  }
}

void ReplayCamVideo::StartMicrophone() {
  auto& mic = Engine::Current().microphone();
  const auto devices = mic.devices();
  if (devices.empty()) {
    Log::Info("Microphone not connected!");
    engine::ReportSessionEvent(engine::SessionEventKind::MicrophoneMissing);
  } else {
    Log::Info("Microphone.devices.Length" + std::to_string(devices.size()));
    mic.GetDeviceCaps("", minFreq, maxFreq);
    Log::Info("maxFreq" + std::to_string(maxFreq));
  }
  // Zero means that no device was asked or that it named no maximum; 0 becomes 44100, while a
  // reported 48000 is used as it is. The field keeps the fallback for later starts unless a device
  // query overwrites it.
  if (maxFreq == 0) maxFreq = kFallbackFrequency;
  auto clip = mic.Start("", true, kMicrophoneClipSeconds, maxFreq);
  if (auto* s = microphoneSource.get()) {
    // Without a device there is no clip: the source stays silent and the recording's sound track is
    // silence of the recording's length.
    s->clip = clip;
    s->loop = true;
    s->Play();
  }
}

void ReplayCamVideo::StopMicrophone() {
  Log::Info("StopMicrophone ");
  Engine::Current().microphone().End("");
  if (auto* s = microphoneSource.get()) s->Stop();
  Log::Info("StoppppppppppMicrophone ");
}

void ReplayCamVideo::DropRecording() {
  if (!videoRecordernew) return;
  DisposeInputs();
  // The callback owns a share of this flag, so it can still read false after `handOver_` points to
  // the next recording's flag.
  if (handOver_) *handOver_ = false;
  videoRecordernew->Dispose();
  videoRecordernew.reset();
}

void ReplayCamVideo::DisposeInputs() {
  if (audioInput) audioInput->Dispose(), audioInput.reset();
  if (cameraInput) cameraInput->Dispose(), cameraInput.reset();
}

void ReplayCamVideo::StopRecording() {
  if (GetSDKLevel() > 22) {
    startply = false;
    StopRecordingNew();
    Log::Info("stop recording, API level 23 and above");
    return;
  }
  Log::Info("stop recording, API level below 23");
  if (auto* s = microphoneSource.get()) s->Stop();
  startply = false;
}

void ReplayCamVideo::StopRecordingNew() {
  if (recordMicrophone) StopMicrophone();
  DisposeInputs();
  // Needed when `recordMicrophone` is false, since StopMicrophone, which also stops the source,
  // was then skipped.
  if (auto* s = microphoneSource.get()) s->Stop();
  if (videoRecordernew) {
    videoRecordernew->Dispose();
    videoRecordernew.reset();
  }
}

void ReplayCamVideo::StopRecordingDisp() {
  Log::Info("true loading");
}

void ReplayCamVideo::OnReplayNew(const std::string& path) {
  HandOver(path);
}

void ReplayCamVideo::HandOver(const std::string& path) {
  Log::Info("Saved recording to: " + path);
  ShowLoadingUnlessLive();
  HostBridge::PlayLiveVideo(path);
  engine::ReportSessionEvent(engine::SessionEventKind::RecordingHandedOver, path);
}

void ReplayCamVideo::OnReplay(const std::string& path) {
  Log::Info("Saved recording to: " + path);
}

void ReplayCamVideo::OnBackButtonClick(const std::string&) {
  Engine::Current().sceneManager().LoadScene("Vizorel");
}

}  // namespace facereel
