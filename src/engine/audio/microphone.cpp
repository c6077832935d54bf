#include "engine/audio/microphone.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/audio/audio_decoder.h"
#include "engine/scene/engine.h"

namespace facereel::engine {

namespace {

class FileMicrophone final : public MicrophoneDevice {
 public:
  explicit FileMicrophone(std::string path) : path_(std::move(path)) {
    // Decoded once here, so a file that cannot be heard is refused before a session starts.
    decoded_ = DecodeAudioFile(path_, kProbeRate, 1).samples;
    if (decoded_.empty()) throw std::runtime_error("the microphone file " + path_ + " holds no sound");
  }
  std::string name() const override { return "Built-in Microphone"; }
  void GetCaps(int& minFreq, int& maxFreq) const override { minFreq = maxFreq = 0; }
  void Start(int frequency) override {
    if (frequency != kProbeRate) decoded_ = DecodeAudioFile(path_, frequency, 1).samples;
    next_ = 0;
  }
  size_t Read(std::span<float> out) override {
    for (float& s : out) {
      s = decoded_[next_];
      next_ = (next_ + 1) % decoded_.size();
    }
    return out.size();
  }
  void Stop() override {}

 private:
  static constexpr int kProbeRate = 44100;
  std::string path_;
  std::vector<float> decoded_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<MicrophoneDevice> OpenMicrophoneFile(const std::string& path) {
  return std::make_unique<FileMicrophone>(path);
}

Microphone::Microphone() = default;
Microphone::~Microphone() {
  if (recording_ && device_) device_->Stop();
}

void Microphone::SetDevice(std::unique_ptr<MicrophoneDevice> device) {
  End("");
  device_ = std::move(device);
}

void Microphone::SetBackingFile(const std::string& path) {
  SetDevice(OpenMicrophoneFile(path));
}

std::vector<std::string> Microphone::devices() const {
  if (!device_) return {};
  return {device_->name()};
}

void Microphone::GetDeviceCaps(const std::string&, int& minFreq, int& maxFreq) const {
  minFreq = maxFreq = 0;
  if (device_) device_->GetCaps(minFreq, maxFreq);
}

AudioClipPtr Microphone::Start(const std::string&, bool, int lengthSec, int frequency) {
  if (!device_ || lengthSec <= 0 || frequency <= 0) return nullptr;
  if (recording_) device_->Stop();
  device_->Start(frequency);
  clip_ = std::make_shared<AudioClip>("Microphone", frequency, 1,
                                      std::vector<float>(static_cast<size_t>(lengthSec) * frequency, 0.0f));
  recording_ = true;
  // A source started now sounds from this frame's time on, so that is the clip's first sample.
  startTime_ = Engine::HasCurrent() ? Engine::Current().clock().time() : 0;
  written_ = 0;
  return clip_;
}

void Microphone::End(const std::string&) {
  if (recording_ && device_) device_->Stop();
  recording_ = false;
  written_ = 0;
  clip_.reset();
}

int Microphone::GetPosition(const std::string&) const {
  if (!clip_) return 0;
  return static_cast<int>(written_ % clip_->lengthSamples());
}

void Microphone::Update(double now) {
  if (!recording_ || !clip_) return;
  const long long target = std::llround((now - startTime_) * clip_->frequency());
  if (target <= written_) return;
  auto& ring = clip_->mutableSamples();
  const long long length = clip_->lengthSamples();
  // More than a whole clip behind (a stalled frame): only the last clip's worth can be kept.
  long long missing = target - written_;
  if (missing > length) {
    written_ = target - length;
    missing = length;
  }
  buffer_.resize(static_cast<size_t>(missing));
  const size_t got = device_->Read(buffer_);
  // A device that delivered less than the clock asks for leaves silence, not the sound of a lap ago.
  std::fill(buffer_.begin() + static_cast<long long>(got), buffer_.end(), 0.0f);
  for (long long i = 0; i < missing; ++i) ring[static_cast<size_t>((written_ + i) % length)] = buffer_[i];
  written_ = target;
}

}  // namespace facereel::engine
