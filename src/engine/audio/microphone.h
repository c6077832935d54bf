#pragma once
// The device microphone. The host gives it one capture device: a real one (a desktop audio device),
// an audio file that plays as the microphone (looped), or none: then there are no devices.
//
// A started microphone records into a looping clip. The clip is written once per frame with exactly
// the stretch of sound that covers the clock's advance, before the mixer reads, so a source that
// plays the clip from its start when the microphone starts hears what the device heard, in step with
// the picture in both clock modes.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace facereel::engine {

// One capture device. Sound is mono float samples.
class MicrophoneDevice {
 public:
  virtual ~MicrophoneDevice() = default;
  virtual std::string name() const = 0;
  // Frequencies 0, 0 mean "any rate", as devices report it.
  virtual void GetCaps(int& minFreq, int& maxFreq) const = 0;
  virtual void Start(int frequency) = 0;
  // Moves up to out.size() samples captured since the start into out; returns how many.
  virtual size_t Read(std::span<float> out) = 0;
  virtual void Stop() = 0;
};

// An audio file (any format FFmpeg reads) heard by the microphone, over and over. Throws
// std::runtime_error when the file cannot be decoded.
std::unique_ptr<MicrophoneDevice> OpenMicrophoneFile(const std::string& path);

class Microphone {
 public:
  Microphone();
  ~Microphone();
  void SetDevice(std::unique_ptr<MicrophoneDevice> device);
  // The file as the device (see OpenMicrophoneFile).
  void SetBackingFile(const std::string& path);

  std::vector<std::string> devices() const;
  void GetDeviceCaps(const std::string& device, int& minFreq, int& maxFreq) const;
  // Starts recording into a looping clip of lengthSec seconds at frequency Hz; nullptr without a
  // device. The clip's first sample is the sound at this frame's time.
  AudioClipPtr Start(const std::string& device, bool loop, int lengthSec, int frequency);
  void End(const std::string& device);
  bool IsRecording(const std::string& /*device*/) const { return recording_; }
  // Sample frames written into the clip so far (wrapping with it).
  int GetPosition(const std::string& device) const;

  // Engine side, once per frame before the mix: writes the sound up to the clock time now.
  void Update(double now);

 private:
  std::unique_ptr<MicrophoneDevice> device_;
  AudioClipPtr clip_;
  bool recording_ = false;
  double startTime_ = 0;
  long long written_ = 0;
  std::vector<float> buffer_;
};

}  // namespace facereel::engine
