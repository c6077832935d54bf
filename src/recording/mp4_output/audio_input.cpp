/*
 * Taps an audio source and commits each block with the time of its first sample; Dispose zeroes
 * the token, so a second call does nothing.
 */
#include "recording/mp4_output/audio_input.h"

namespace facereel {

AudioInput::AudioInput(IMediaRecorder& recorder, IClock& clock, engine::AudioSource* source, bool mute)
    : recorder_(recorder), clock_(clock), source_(source) {
  if (!source) return;
  token_ = source->AddTap(
      [this](std::span<const float> samples, int channels, int sampleRate) {
        // The mixer hands over the stretch that ends at the current clock time.
        const long long frames = static_cast<long long>(samples.size()) / channels;
        // 960 samples in 2 channels are 480 frames; at 48000 Hz that is 10,000,000 ns before the
        // clock's reading.
        const int64_t start = clock_.Timestamp() - frames * 1'000'000'000LL / sampleRate;
        recorder_.CommitSamples(samples, start);
      },
      mute);
}

AudioInput::~AudioInput() {
  Dispose();
}

void AudioInput::Dispose() {
  if (auto* s = source_.get(); s && token_) s->RemoveTap(token_);
  token_ = 0;
}

}  // namespace facereel
