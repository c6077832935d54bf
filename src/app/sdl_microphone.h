#pragma once
// Capture devices through SDL2's audio capture (PulseAudio, PipeWire, ALSA, whatever SDL finds), as
// the engine's microphone device.
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/microphone.h"

namespace facereel {

// The names of the capture devices SDL sees; empty when there are none or no audio driver works.
std::vector<std::string> SdlCaptureDevices();
// The named capture device, or the system's default for "default"; nullptr when there is no such
// device.
std::unique_ptr<engine::MicrophoneDevice> OpenSdlMicrophone(const std::string& name);

}  // namespace facereel
