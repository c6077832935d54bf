#pragma once
// facereel live: the live scene run headless on the fixed-step clock. The record button is pressed at
// the given session times; the command waits for the recording's hand-over and moves the file to
// the output.
#include <optional>
#include <string>
#include <vector>

#include "app/output_path.h"

namespace facereel {

struct LiveRequest {
  std::string camera;                  // a V4L2 device index or a video file played as a camera
  std::string photo;                   // the face to put on the camera's faces
  std::optional<int> photoFace;        // which of the photo's faces, largest first
  std::string microphone = "default";  // default | NAME | FILE | none
  std::vector<double> presses;         // session seconds; empty: one press at 1 s
  std::string output;
  Overwrite overwrite = Overwrite::Ask;
  bool quiet = false;
  bool verbose = false;
  std::string logFile;            // the full log for bug reports; empty: none
  std::vector<std::string> sets;  // "[Object.]field=value"
  std::string settingsFile;
};

int RunLive(const LiveRequest& request);

}  // namespace facereel
