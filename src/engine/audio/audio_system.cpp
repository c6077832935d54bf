/*
 * Mixes the active sources for the stretch between the last rendered frame and the clock, counting
 * from absolute time so that rounding errors do not add up.
 */
#include "engine/audio/audio_system.h"

#include <cmath>

#include "engine/audio/audio_source.h"
#include "engine/scene/world.h"

namespace facereel::engine {

void AudioSystem::Advance(World& world, double now) {
  const long long target = std::llround(now * kOutputSampleRate);
  const long long frames = target - rendered_;
  if (frames <= 0) return;
  rendered_ = target;
  const size_t count = static_cast<size_t>(frames) * kSpeakerChannels;
  sourceBuffer_.resize(count);
  mix_.assign(count, 0.0f);
  for (auto& object : world.objects()) {
    if (!object->activeInHierarchy()) continue;
    for (auto* source : object->GetComponents<AudioSource>()) {
      source->Render(sourceBuffer_, kSpeakerChannels, kOutputSampleRate);
      // Tested after Render, so a muted source still advances and feeds its taps.
      if (source->speakerMuted()) continue;
      for (size_t i = 0; i < count; ++i) mix_[i] += sourceBuffer_[i];
    }
  }
  if (listener_) listener_(mix_);
}

}  // namespace facereel::engine
