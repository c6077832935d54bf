#pragma once
// The commands that compose single pictures on the desktop path (no host, no recording): a still
// picture as the template (`render -t picture.jpg -o out.jpg`), one frame of a video (`still`), and
// the people of a template with a contact sheet (`faces`).
#include <optional>
#include <string>

#include "app/commands.h"

namespace facereel {

struct StillRequest {
  RenderRequest render;            // the template, photo, looks and face choices, and -o
  std::optional<double> at;        // seconds into the template
  std::optional<long long> frame;  // or the frame's number, from 0
};

struct FacesRequest {
  std::string video;
  std::string sheet;  // the contact sheet's PNG; empty: none
  FaceOptions faceOptions;
  std::string look = "natural";
  std::vector<std::string> sets;
  std::string settingsFile;
  bool verbose = false;
  std::string logFile;
};

// Frames the tracker and filters settle on before the frame `still` writes.
inline constexpr long long kSettleFrames = 10;

// Requires: request.video is a still picture.
int RunStillTemplate(const RenderRequest& request);
int RunStill(const StillRequest& request);
int RunFaces(const FacesRequest& request);

}  // namespace facereel
