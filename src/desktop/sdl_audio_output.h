#pragma once
// Plays the engine's mix through the default audio output with SDL. Each frame's samples are queued
// as the mixer makes them; the queue is kept short, so sound stays with the picture when frames come
// late. Without an output device the studio runs silent: Open() reports why, once.
#include <optional>
#include <span>
#include <string>

#include "engine/audio/audio_system.h"

namespace facereel::desktop {

class SdlAudioOutput {
 public:
  SdlAudioOutput() = default;
  ~SdlAudioOutput();
  SdlAudioOutput(const SdlAudioOutput&) = delete;
  SdlAudioOutput& operator=(const SdlAudioOutput&) = delete;

  // Opens the default output at the mixer's rate and channels and subscribes to the mix. Returns the
  // reason when there is no device.
  std::optional<std::string> Open(engine::AudioSystem& mixer);
  bool isOpen() const { return device_ != 0; }

 private:
  void Queue(std::span<const float> samples);

  unsigned device_ = 0;
  engine::AudioSystem* mixer_ = nullptr;
  int bytesPerSecond_ = 0;
};

}  // namespace facereel::desktop
