/*
 * Stands in for live recording by decoding the backing file up front: Start returns a finished
 * clip, and the position jumps to its end until End resets it to 0.
 */
#include "engine/microphone.h"

#include "engine/audio_decoder.h"
#include "engine/log.h"

namespace facereel::engine {

std::vector<std::string> Microphone::devices() const {
  if (!backingFile_) return {};
  return {"Built-in Microphone"};
}

void Microphone::GetDeviceCaps(const std::string&, int& minFreq, int& maxFreq) const {
  minFreq = 0;
  maxFreq = 0;
}

AudioClipPtr Microphone::Start(const std::string&, bool, int lengthSec, int frequency) {
  if (!backingFile_) return nullptr;
  std::vector<float> samples(static_cast<size_t>(lengthSec) * frequency, 0.0f);
  try {
    auto decoded = DecodeAudioFile(*backingFile_, frequency, 1);
    // Repeats the decoded sound to fill the clip: with 3 decoded samples, clip sample 4 takes
    // decoded sample 1. The empty check keeps the modulo from dividing by zero.
    for (size_t i = 0; i < samples.size() && !decoded.samples.empty(); ++i)
      samples[i] = decoded.samples[i % decoded.samples.size()];
  } catch (const std::exception& e) {
    // A failed decode leaves the clip silent at its full length.
    Log::Error(std::string("Microphone: ") + e.what());
  }
  recording_ = true;
  position_ = static_cast<int>(samples.size());
  return std::make_shared<AudioClip>("Microphone", frequency, 1, std::move(samples));
}

void Microphone::End(const std::string&) {
  recording_ = false;
  position_ = 0;
}

int Microphone::GetPosition(const std::string&) const {
  return position_;
}

}  // namespace facereel::engine
