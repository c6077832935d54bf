#pragma once
// Loads an audio file into a clip on a worker thread. The location is a plain path or a file URL;
// anything FFmpeg reads is accepted, nothing is fetched from a network.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/audio/audio_clip.h"

namespace facereel::engine {

class AudioLoadRequest {
 public:
  // Starts decoding at once, to the engine's output format. An empty location is no sound track: the
  // request is done at once, with an empty clip and no error.
  // maxSeconds > 0: only the track's first maxSeconds are decoded, all that will be played.
  explicit AudioLoadRequest(std::string location, double maxSeconds = 0);
  ~AudioLoadRequest();
  AudioLoadRequest(const AudioLoadRequest&) = delete;
  AudioLoadRequest& operator=(const AudioLoadRequest&) = delete;

  const std::string& location() const { return location_; }
  bool isDone() const { return done_.load(); }
  // Empty when the load worked (or is still running).
  std::string error() const;
  // The decoded clip once done; an empty clip when decoding failed.
  AudioClipPtr GetAudioClip() const;

 private:
  std::string location_;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::string error_;
  AudioClipPtr clip_;
  std::jthread worker_;
};

}  // namespace facereel::engine
