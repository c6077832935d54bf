#pragma once
// The live-mode recording controller: records what the main camera shows at a fixed portrait size of
// 1080 x 1920, optionally with the microphone, and hands the file to the host's live-video screen.
// The record button starts and stops it.
#include <memory>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/render/camera.h"
#include "engine/scene/behaviour.h"
#include "recording/mp4_output/audio_input.h"
#include "recording/mp4_output/camera_input.h"
#include "recording/mp4_output/realtime_clock.h"
#include "recording/mp4_recorder.h"

namespace facereel {

class ReplayCamVideo final : public engine::Cloneable<ReplayCamVideo, engine::Behaviour> {
 public:
  static ReplayCamVideo* _instace;
  static constexpr int kWidth = 1080, kHeight = 1920;

  ReplayCamVideo() = default;
  ReplayCamVideo(const ReplayCamVideo& other)
      : engine::Cloneable<ReplayCamVideo, engine::Behaviour>(other),
        recordMicrophone(other.recordMicrophone) {}
  ~ReplayCamVideo() override;

  bool startply = false;
  engine::Ref<engine::Camera> main;
  engine::Ref<engine::AudioSource> microphoneSource;
  int w = 0, h = 0;
  std::unique_ptr<MP4Recorder> videoRecordernew;
  std::unique_ptr<RealtimeClock> recordingClocknew;
  std::unique_ptr<CameraInput> cameraInput;
  std::unique_ptr<AudioInput> audioInput;
  float seconds = 0;
  bool recordMicrophone = true;
  int minFreq = 0, maxFreq = 0;

  void Awake() override;
  void Start() override;
  // A recording still running when the scene ends (the button no longer stops one that a quick
  // second press left going) is stopped here and handed over like any other.
  void OnDestroy() override;

  void save(int) {}
  void save1() {}
  void save2();
  void StartRecording();
  void StartRecordingNew();
  void StopRecording();
  void StopRecordingNew();
  void StopRecordingDisp();
  static int GetSDKLevel();
  void OnReplayNew(const std::string& path);
  void OnReplay(const std::string& path);
  void OnBackButtonClick(const std::string& ignored);
  void StartMicrophone();
  void StopMicrophone();
  void callstart() {}
  void createEvent() {}
  void startEvent() {}

  // True from a start until the recorder is disposed.
  bool recording() const { return static_cast<bool>(videoRecordernew); }

 private:
  engine::Routine Example();
  void DisposeInputs();
  void DropRecording();
  static void HandOver(const std::string& path);

  // Cleared for a recording that a new start replaced before it was stopped.
  std::shared_ptr<bool> handOver_;
};

}  // namespace facereel
