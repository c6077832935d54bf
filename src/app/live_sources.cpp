/*
 * Opens the camera and microphone from the user's text, telling devices from files. A choice that
 * matches nothing is reported with the usage status, while an exception from opening a source
 * gives the failure status. The opened source is left in the caller's pointer.
 */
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
  // At most three digits keeps std::stoi in range: "999" is a device number, "1000" is taken as a
  // file path.
  return !text.empty() && text.size() <= 3 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}
}  // namespace

std::optional<SourceProblem> OpenCamera(const std::string& choice, std::unique_ptr<engine::WebCam>& camera) {
  if (choice.empty()) return SourceProblem{"no camera given (--camera N or --camera FILE)", kUsage};
  try {
    if (IsIndex(choice)) {
      camera = engine::OpenWebCamDevice(std::stoi(choice));
    } else {
      if (!ReadableFile(choice))
        return SourceProblem{"the camera '" + choice + "' is neither a device number nor a readable file",
                             kUsage};
      camera = engine::OpenWebCamFile(choice);
    }
  } catch (const std::exception& e) {
    return SourceProblem{e.what(), kFailure};
  }
  return std::nullopt;
}

std::optional<SourceProblem> OpenMicrophone(const std::string& choice,
                                            std::unique_ptr<engine::MicrophoneDevice>& microphone) {
  // A null microphone with no problem returned is a valid outcome, reached by "none" and by
  // "default" when no device opens.
  microphone.reset();
  if (choice == "none") return std::nullopt;
  if (choice != "default" && ReadableFile(choice)) {
    try {
      microphone = engine::OpenMicrophoneFile(choice);
    } catch (const std::exception& e) {
      return SourceProblem{"the microphone file '" + choice + "' cannot be decoded: " + e.what(), kFailure};
    }
    return std::nullopt;
  }
  microphone = OpenSdlMicrophone(choice);
  if (microphone || choice == "default") return std::nullopt;
  std::string known;
  // Builds a quoted list for the message, such as 'A', 'B'; the separator is left out before the
  // first name.
  for (const auto& name : SdlCaptureDevices()) known += (known.empty() ? "" : ", ") + ("'" + name + "'");
  return SourceProblem{"no microphone or audio file '" + choice +
                           "' (capture devices: " + (known.empty() ? "none" : known) + ")",
                       kUsage};
}

}  // namespace facereel
