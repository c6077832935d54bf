#pragma once
// The facereel commands: render, demo and preview. Each validates its inputs before the engine
// starts and reports a problem in one line with a non-zero exit status.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/exit_code.h"
#include "app/face_options.h"
#include "app/headless_host.h"
#include "app/output_options.h"
#include "app/output_path.h"

namespace facereel {

// Video lengths, in whole seconds (the session runs one second more: the recording starts one second
// in); an hour bounds what one command may take and write.
inline constexpr int kMinLength = 2;
inline constexpr int kMaxLength = 3600;
// The frame rates a session may run at.
inline constexpr double kMinFps = 1, kMaxFps = 240;

struct RenderRequest {
  std::string video, photo;
  std::string audio;            // a file, kNoAudio, or empty for the template's own sound
  bool audioByDefault = false;  // the audio is the demo's song, not one the user gave
  int length = 0;               // seconds of video; 0: the whole template once ("auto")
  std::string mode = "0";
  int width = 0, height = 0;     // 0 x 0: the template's own frame size
  double fps = 0;                // the session's frame rate; 0: the template's own
  int maxFrame = 1920;           // longer template frames are scaled down to this on their long side
  std::optional<int> photoFace;  // the face of the photo to use, largest first; none: as the settings say
  std::string output;            // a file path, an existing directory to leave the recording in, or "-"
  OutputRequest out;             // container, codecs, quality, the part of the template
  Overwrite overwrite = Overwrite::Ask;
  bool realtime = false;
  bool quiet = false;
  bool verbose = false;
  std::string logFile;            // the full log for bug reports; empty: none
  std::vector<std::string> sets;  // "field=value" settings of the compositor
  std::string settingsFile;
  std::string look = "natural";           // app/look.h; fields set by the file or --set win
  std::vector<std::string> messageTexts;  // "[Object.]method=argument", as given
  std::string messagesFile;               // where further messages come from, if from a file
  std::vector<HostMessage> messages;      // replaces the start message when given
  FaceOptions faceOptions;                // which of the template's faces, with which photos
};

struct PreviewRequest {
  std::string video, photo;
  long long frames = 0;  // 0: the whole template
  std::string framesOut;
  std::vector<long long> pick;  // frames to write; empty: every frame
  std::optional<int> photoFace;
  bool realtime = false;
  bool verbose = false;
  std::string logFile;  // the full log for bug reports; empty: none
  std::vector<std::string> sets;
  std::string settingsFile;
  std::string look = "natural";
  FaceOptions faceOptions;
};

// `--audio none`: record silence.
inline constexpr const char* kNoAudio = "none";

// The sound track the start message names (empty for none) and a line saying which it is.
struct SoundChoice {
  std::string path;
  std::string note;
};

// The file given; without one, the template's own sound (or none when it has no sound track).
SoundChoice ChooseSound(const RenderRequest& request);

// Checks inputs as the user gave them; returns the problem in one line, or nothing.
std::optional<std::string> ValidateRender(const RenderRequest& request);

int RunRender(const RenderRequest& request);
int RunDemo(RenderRequest request);
int RunPreview(const PreviewRequest& request);

}  // namespace facereel
