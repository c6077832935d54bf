#include "app/live_sources.h"

#include <algorithm>
#include <cctype>

#include "app/command_support.h"
#include "app/commands.h"
#include "app/sdl_microphone.h"

namespace facereel {

namespace {
constexpr int kUsage = kExitUsage, kFailure = kExitFailure;

bool IsIndex(const std::string& text) {
  return !text.empty() && text.size() <= 3 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}
}  // namespace

std::optional<SourceProblem> OpenCamera(const std::string& spec, std::unique_ptr<engine::WebCam>& camera) {
  if (spec.empty()) return SourceProblem{"no camera given (--camera N or --camera FILE)", kUsage};
  try {
    if (IsIndex(spec)) {
      camera = engine::OpenWebCamDevice(std::stoi(spec));
    } else {
      if (!ReadableFile(spec))
        return SourceProblem{"the camera '" + spec + "' is neither a device number nor a readable file",
                             kUsage};
      camera = engine::OpenWebCamFile(spec);
    }
  } catch (const std::exception& e) {
    return SourceProblem{e.what(), kFailure};
  }
  return std::nullopt;
}

std::optional<SourceProblem> OpenMicrophone(const std::string& spec,
                                            std::unique_ptr<engine::MicrophoneDevice>& microphone) {
  microphone.reset();
  if (spec == "none") return std::nullopt;
  if (spec != "default" && ReadableFile(spec)) {
    try {
      microphone = engine::OpenMicrophoneFile(spec);
    } catch (const std::exception& e) {
      return SourceProblem{"the microphone file '" + spec + "' cannot be decoded: " + e.what(), kFailure};
    }
    return std::nullopt;
  }
  microphone = OpenSdlMicrophone(spec);
  if (microphone || spec == "default") return std::nullopt;
  std::string known;
  for (const auto& name : SdlCaptureDevices()) known += (known.empty() ? "" : ", ") + ("'" + name + "'");
  return SourceProblem{"no microphone or audio file '" + spec +
                           "' (capture devices: " + (known.empty() ? "none" : known) + ")",
                       kUsage};
}

}  // namespace facereel
