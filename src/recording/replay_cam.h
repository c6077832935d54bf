#pragma once
// The video-mode recording controller: records what the main camera shows, with the sound of one
// audio source, while a template-video session runs, and hands the finished file to the host.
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

// After a recording the video session goes back to its loading state; a live session keeps its
// screen and logs "true loading".
void ShowLoadingUnlessLive();

class ReplayCam final : public engine::Cloneable<ReplayCam, engine::Behaviour> {
 public:
  static ReplayCam* _instace;

  ReplayCam() = default;
  ReplayCam(const ReplayCam& other) : engine::Cloneable<ReplayCam, engine::Behaviour>(other) {}
  ~ReplayCam() override;

  bool startrec = false;
  bool startply = false;
  engine::Ref<engine::Camera> main;
  engine::Ref<engine::AudioSource> microphoneSource;
  int w = 0, h = 0;
  std::unique_ptr<MP4Recorder> videoRecordernew;
  std::unique_ptr<RealtimeClock> recordingClocknew;
  std::unique_ptr<CameraInput> cameraInput;
  std::unique_ptr<AudioInput> audioInput;
  float seconds = 0;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void save1();
  void save(int ignored);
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

  // Audio format of recordings: the engine's output rate and speaker channels.
  static int AudioSampleRate();
  static int AudioChannelCount();

 private:
  engine::Routine Example();
  void DisposeInputs();
  // Finishes a recording that a new start replaces: nobody asked for it, so it is neither handed over
  // nor kept.
  void DropRecording();

  // Cleared for a recording that was replaced before it was stopped.
  std::shared_ptr<bool> handOver_;
};

}  // namespace facereel
