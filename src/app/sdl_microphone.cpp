/*
 * Captures sound from an SDL device as mono float samples and hands them to the engine when it
 * asks. SDL delivers blocks to Captured on its own audio thread, Read drains them from the
 * reader's side, and one mutex guards the queue between the two. Opening starts SDL's audio
 * subsystem before looking the name up, and the microphone then owns that subsystem until it is
 * destroyed.
 */
#include "app/sdl_microphone.h"

#include <SDL.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <stdexcept>

namespace facereel {

namespace {

// SDL's audio subsystem for as long as an instance lives.
class SdlAudio {
 public:
  SdlAudio() : ok_(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
  ~SdlAudio() {
    // SDL counts the starts of a subsystem, so only a start that succeeded is paired with a quit;
    // otherwise another user's count would be taken away.
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // A copy would quit twice for one start.
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

class SdlMicrophone final : public engine::MicrophoneDevice {
 public:
  // device: SDL's name, or empty for the default.
  SdlMicrophone(std::unique_ptr<SdlAudio> audio, std::string device, std::string shownName)
      : audio_(std::move(audio)), device_(std::move(device)), name_(std::move(shownName)) {}
  // Closes the device while the queue, the mutex and the SDL subsystem still exist, since members
  // are destroyed only after this body.
  ~SdlMicrophone() override { Stop(); }

  std::string name() const override { return name_; }
  // SDL converts to any rate asked for.
  void GetCaps(int& minFreq, int& maxFreq) const override { minFreq = maxFreq = 0; }

  void Start(int frequency) override {
    Stop();
    SDL_AudioSpec want{}, have{};
    want.freq = frequency;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = [](void* self, Uint8* data, int bytes) {
      static_cast<SdlMicrophone*>(self)->Captured(reinterpret_cast<const float*>(data),
                                                  static_cast<size_t>(bytes) / sizeof(float));
    };
    want.userdata = this;
    // The last 0 forbids SDL to change the format, so it converts and the callback gets mono
    // floats at the rate asked for.
    id_ = SDL_OpenAudioDevice(device_.empty() ? nullptr : device_.c_str(), 1, &want, &have, 0);
    if (id_ == 0)
      throw std::runtime_error("the microphone " + name_ + " cannot be opened: " + SDL_GetError());
    {
      // The device opens paused, so no samples arrive until the old ones are gone and the limit
      // fits the new rate: 48000 Hz gives 12000 samples.
      std::lock_guard lock(mutex_);
      captured_.clear();
      backlogLimit_ = static_cast<size_t>(frequency) / 4;
    }
    SDL_PauseAudioDevice(id_, 0);
  }

  // Does not wait for sound: it returns how many samples it copied, 0 when none are queued, and
  // leaves the rest of out untouched.
  size_t Read(std::span<float> out) override {
    std::lock_guard lock(mutex_);
    const size_t n = std::min(out.size(), captured_.size());
    std::copy_n(captured_.begin(), n, out.begin());
    captured_.erase(captured_.begin(), captured_.begin() + static_cast<long>(n));
    return n;
  }

  void Stop() override {
    // Closing waits for a callback in progress, which needs mutex_; holding the lock here could
    // therefore deadlock.
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    id_ = 0;
  }

 private:
  void Captured(const float* samples, size_t count) {
    std::lock_guard lock(mutex_);
    captured_.insert(captured_.end(), samples, samples + count);
    // A reader that fell behind hears the latest quarter second, not an ever longer delay.
    if (captured_.size() > backlogLimit_)
      captured_.erase(captured_.begin(), captured_.end() - static_cast<long>(backlogLimit_));
  }

  std::unique_ptr<SdlAudio> audio_;
  std::string device_, name_;
  SDL_AudioDeviceID id_ = 0;
  std::mutex mutex_;
  std::deque<float> captured_;
  size_t backlogLimit_ = 11025;
};

// Needs the audio subsystem running. A negative count from SDL skips the loop and gives an empty
// list.
std::vector<std::string> DeviceNames() {
  std::vector<std::string> names;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
  return names;
}

}  // namespace

std::vector<std::string> SdlCaptureDevices() {
  SdlAudio audio;
  return audio.ok() ? DeviceNames() : std::vector<std::string>{};
}

std::unique_ptr<engine::MicrophoneDevice> OpenSdlMicrophone(const std::string& name) {
  auto audio = std::make_unique<SdlAudio>();
  if (!audio->ok()) return nullptr;
  const auto names = DeviceNames();
  if (names.empty()) return nullptr;
  // The empty device name makes Start pass null, which lets SDL choose.
  if (name == "default") return std::make_unique<SdlMicrophone>(std::move(audio), "", names.front());
  if (std::find(names.begin(), names.end(), name) == names.end()) return nullptr;
  return std::make_unique<SdlMicrophone>(std::move(audio), name, name);
}

}  // namespace facereel
