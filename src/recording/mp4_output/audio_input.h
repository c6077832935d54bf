#pragma once
// Commits what an audio source plays to a recorder, stamped by a clock; with mute set the source is
// not heard on the speaker.
#include "engine/audio/audio_source.h"
#include "engine/scene/component.h"
#include "recording/mp4_output/media_recorder.h"
#include "recording/mp4_output/recording_clock.h"

namespace facereel {

class AudioInput {
 public:
  // The recorder and clock must outlive this input (or its Dispose). A null source records nothing.
  AudioInput(IMediaRecorder& recorder, IClock& clock, engine::AudioSource* source, bool mute);
  ~AudioInput();
  AudioInput(const AudioInput&) = delete;
  AudioInput& operator=(const AudioInput&) = delete;

  void Dispose();

 private:
  IMediaRecorder& recorder_;
  IClock& clock_;
  engine::Ref<engine::AudioSource> source_;
  int token_ = 0;
};

}  // namespace facereel
