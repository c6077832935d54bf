#include "desktop/sdl_audio_output.h"

#include <SDL.h>

namespace facereel::desktop {

SdlAudioOutput::~SdlAudioOutput() {
  if (mixer_) mixer_->SetMixListener({});
  if (device_) {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }
}

std::optional<std::string> SdlAudioOutput::Open(engine::AudioSystem& mixer) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::string(SDL_GetError());
  SDL_AudioSpec wanted{};
  wanted.freq = mixer.outputSampleRate();
  wanted.format = AUDIO_F32SYS;
  wanted.channels = static_cast<Uint8>(mixer.speakerChannels());
  wanted.samples = 1024;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (device_ == 0) {
    std::string reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return reason.empty() ? std::string("no audio output device") : reason;
  }
  bytesPerSecond_ = wanted.freq * wanted.channels * static_cast<int>(sizeof(float));
  mixer_ = &mixer;
  mixer.SetMixListener([this](std::span<const float> samples) { Queue(samples); });
  SDL_PauseAudioDevice(device_, 0);
  return std::nullopt;
}

void SdlAudioOutput::Queue(std::span<const float> samples) {
  // More than a quarter second waiting means frames came faster than the device plays (or it
  // stalled): drop the backlog rather than let the sound lag behind the picture.
  if (SDL_GetQueuedAudioSize(device_) > static_cast<Uint32>(bytesPerSecond_ / 4))
    SDL_ClearQueuedAudio(device_);
  SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size_bytes()));
}

}  // namespace facereel::desktop
