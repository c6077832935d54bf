#pragma once
// The live sources a user names on the command line: the camera (a V4L2 device index or a video file
// played as a camera) and the microphone ("default", a capture device's name, an audio file, or
// "none").
#include <memory>
#include <optional>
#include <string>

#include "engine/audio/microphone.h"
#include "engine/media/web_cam.h"

namespace facereel {

struct SourceProblem {
  std::string message;
  int exitCode;  // usage (2) for a bad name, failure (1) for a source that exists but does not work
};

// Opens the camera into `camera`; the problem otherwise.
std::optional<SourceProblem> OpenCamera(const std::string& choice, std::unique_ptr<engine::WebCam>& camera);
// Opens the microphone into `microphone` (left empty for "none", or for "default" on a machine
// without a capture device); the problem otherwise.
std::optional<SourceProblem> OpenMicrophone(const std::string& choice,
                                            std::unique_ptr<engine::MicrophoneDevice>& microphone);

}  // namespace facereel
