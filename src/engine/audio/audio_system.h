#pragma once
// The mixer: the engine's output is 48 000 Hz stereo. Each frame it pulls from every playing source
// exactly the samples that cover the clock's advance, so sound stays in step with the picture in both
// clock modes. There is no speaker in a headless run; the mix goes to optional listeners.
#include <functional>
#include <span>
#include <vector>

namespace facereel::engine {

class World;

class AudioSystem {
 public:
  static constexpr int kOutputSampleRate = 48000;
  static constexpr int kSpeakerChannels = 2;

  int outputSampleRate() const { return kOutputSampleRate; }
  int speakerChannels() const { return kSpeakerChannels; }

  // Mixes the sources of the world up to the clock time now (seconds).
  void Advance(World& world, double now);
  long long framesRendered() const { return rendered_; }

  using MixListener = std::function<void(std::span<const float> interleaved)>;
  void SetMixListener(MixListener listener) { listener_ = std::move(listener); }

 private:
  long long rendered_ = 0;
  std::vector<float> sourceBuffer_, mix_;
  MixListener listener_;
};

}  // namespace facereel::engine
