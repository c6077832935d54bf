#pragma once
// Plays one clip. The mixer pulls the source's output once per frame at the engine's output format;
// taps (the recorder's audio input) see exactly what the source plays, silence included, and a tap
// may keep the sound from the speaker.
#include <functional>
#include <span>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/scene/component.h"

namespace facereel::engine {

class AudioSource final : public Cloneable<AudioSource> {
 public:
  AudioSource() = default;
  AudioSource(const AudioSource& other)
      : Cloneable<AudioSource>(other),
        clip(other.clip),
        loop(other.loop),
        mute(other.mute),
        volume(other.volume) {}

  AudioClipPtr clip;
  bool loop = false;
  bool mute = false;
  float volume = 1.0f;

  // Playback position in seconds. Set before Play() to start part-way into the clip.
  double time() const;
  void set_time(double seconds);
  void Play();
  void Stop();
  bool isPlaying() const { return playing_; }

  // samples: interleaved at (sampleRate, channels). muteSpeaker keeps the sound out of the mix.
  using Tap = std::function<void(std::span<const float> samples, int channels, int sampleRate)>;
  int AddTap(Tap tap, bool muteSpeaker);
  void RemoveTap(int token);
  bool speakerMuted() const;

  // Mixer side: fills out (frames x channels) with the next stretch of playback, advances the
  // position and tells the taps.
  void Render(std::span<float> out, int channels, int sampleRate);

 private:
  struct TapEntry {
    int token;
    Tap tap;
    bool muteSpeaker;
  };
  bool playing_ = false;
  double position_ = 0;  // in clip sample frames
  std::vector<TapEntry> taps_;
  int nextToken_ = 1;
};

}  // namespace facereel::engine
