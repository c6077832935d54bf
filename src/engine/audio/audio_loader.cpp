/*
 * Decodes one sound file on a worker thread started by the constructor. The worker puts the clip
 * and any error text under the mutex, then raises an atomic flag that callers poll.
 */
#include "engine/audio/audio_loader.h"

#include "engine/audio/audio_decoder.h"
#include "engine/audio/audio_system.h"

namespace facereel::engine {

AudioLoadRequest::AudioLoadRequest(std::string location, double maxSeconds) : location_(std::move(location)) {
  if (location_.empty()) {
    clip_ = std::make_shared<AudioClip>("", AudioSystem::kOutputSampleRate, AudioSystem::kSpeakerChannels,
                                        std::vector<float>{});
    done_.store(true);
    return;
  }
  worker_ = std::jthread([this, maxSeconds] {
    AudioClipPtr clip;
    std::string error;
    try {
      auto decoded = DecodeAudioFile(location_, AudioSystem::kOutputSampleRate, AudioSystem::kSpeakerChannels,
                                     maxSeconds);
      clip =
          std::make_shared<AudioClip>("", decoded.sampleRate, decoded.channels, std::move(decoded.samples));
    } catch (const std::exception& e) {
      error = e.what();
      clip = std::make_shared<AudioClip>("", AudioSystem::kOutputSampleRate, AudioSystem::kSpeakerChannels,
                                         std::vector<float>{});
    }
    {
      std::lock_guard lock(mutex_);
      clip_ = std::move(clip);
      error_ = std::move(error);
    }
    // Set last, so a caller that sees isDone() finds the clip and error already in place.
    done_.store(true);
  });
}

// The worker is the last member and so is destroyed first: its join waits for the decode to finish
// while the members it uses still exist.
AudioLoadRequest::~AudioLoadRequest() = default;

std::string AudioLoadRequest::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

AudioClipPtr AudioLoadRequest::GetAudioClip() const {
  std::lock_guard lock(mutex_);
  return clip_;
}

}  // namespace facereel::engine
