#pragma once
// The device microphone. A headless host backs it with an audio file (its sound is what the
// microphone "hears", looped), or leaves it absent: then there are no devices.
#include <optional>
#include <string>
#include <vector>

#include "engine/audio_clip.h"

namespace facereel::engine {

class Microphone {
 public:
  void SetBackingFile(std::string path) { backingFile_ = std::move(path); }
  std::vector<std::string> devices() const;
  // Frequencies 0, 0 mean "any rate", as devices report it.
  void GetDeviceCaps(const std::string& device, int& minFreq, int& maxFreq) const;
  // A clip of lengthSec seconds at frequency Hz holding the backing sound; nullptr without a device.
  AudioClipPtr Start(const std::string& device, bool loop, int lengthSec, int frequency);
  void End(const std::string& device);
  bool IsRecording(const std::string& /*device*/) const { return recording_; }
  // Sample frames recorded so far; the backing file is available at once.
  int GetPosition(const std::string& device) const;

 private:
  std::optional<std::string> backingFile_;
  bool recording_ = false;
  int position_ = 0;
};

}  // namespace facereel::engine
