/*
 * Plays a clip by stepping a fractional position through its sample frames and blending neighbours
 * to reach the output rate. Each render starts from silence, and the taps get the buffer even when
 * nothing plays.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

namespace facereel::engine {

double AudioSource::time() const {
  return clip && clip->frequency() > 0 ? position_ / clip->frequency() : 0.0;
}

// The position is stored in clip frames, so the clip must be assigned first; without one the time
// becomes 0.
void AudioSource::set_time(double seconds) {
  position_ = clip ? std::max(0.0, seconds) * clip->frequency() : 0.0;
}

void AudioSource::Play() {
  playing_ = static_cast<bool>(clip);
}

void AudioSource::Stop() {
  playing_ = false;
  position_ = 0;
}

int AudioSource::AddTap(Tap tap, bool muteSpeaker) {
  taps_.push_back({nextToken_, std::move(tap), muteSpeaker});
  return nextToken_++;
}

void AudioSource::RemoveTap(int token) {
  std::erase_if(taps_, [token](const TapEntry& t) { return t.token == token; });
}

bool AudioSource::speakerMuted() const {
  return mute || std::any_of(taps_.begin(), taps_.end(), [](const TapEntry& t) { return t.muteSpeaker; });
}

void AudioSource::Render(std::span<float> out, int channels, int sampleRate) {
  std::fill(out.begin(), out.end(), 0.0f);
  const long long frames = static_cast<long long>(out.size()) / channels;
  if (playing_ && clip && clip->lengthSamples() > 0) {
    const auto& in = clip->samples();
    const int inChannels = clip->channels();
    const long long length = clip->lengthSamples();
    // A 44100 Hz clip at 48000 Hz moves 0.91875 frames per output frame; position 1.8375 blends
    // 16.25% of frame 1 with 83.75% of frame 2.
    const double step = static_cast<double>(clip->frequency()) / sampleRate;
    for (long long f = 0; f < frames && playing_; ++f) {
      const long long i0 = static_cast<long long>(position_);
      const double frac = position_ - static_cast<double>(i0);
      const long long i1 = (i0 + 1 < length) ? i0 + 1 : (loop ? 0 : i0);
      for (int c = 0; c < channels; ++c) {
        // Output channels beyond the clip's last one repeat it, so mono reaches both speakers.
        const int ic = std::min(c, inChannels - 1);
        const float a = in[i0 * inChannels + ic], b = in[i1 * inChannels + ic];
        out[f * channels + c] = static_cast<float>((a + (b - a) * frac) * volume);
      }
      position_ += step;
      if (position_ >= static_cast<double>(length)) {
        if (loop)
          position_ = std::fmod(position_, static_cast<double>(length));
        else
          playing_ = false, position_ = 0;
      }
    }
  }
  // The copy lets a tap add or remove taps while it is being called.
  const auto snapshot = taps_;
  for (auto& t : snapshot) t.tap(out, channels, sampleRate);
}

}  // namespace facereel::engine
