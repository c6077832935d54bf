#pragma once
// A decoded sound: interleaved float samples at a sample rate with a channel count.
#include <memory>
#include <string>
#include <vector>

namespace facereel::engine {

class AudioClip {
 public:
  AudioClip(std::string name, int frequency, int channels, std::vector<float> samples)
      : name(std::move(name)), frequency_(frequency), channels_(channels), samples_(std::move(samples)) {}

  std::string name;
  int frequency() const { return frequency_; }
  int channels() const { return channels_; }
  // Sample frames (one sample per channel each).
  long long lengthSamples() const {
    return channels_ > 0 ? static_cast<long long>(samples_.size()) / channels_ : 0;
  }
  double length() const { return frequency_ > 0 ? static_cast<double>(lengthSamples()) / frequency_ : 0.0; }
  const std::vector<float>& samples() const { return samples_; }
  std::vector<float>& mutableSamples() { return samples_; }

 private:
  int frequency_;
  int channels_;
  std::vector<float> samples_;
};

using AudioClipPtr = std::shared_ptr<AudioClip>;

}  // namespace facereel::engine
