#pragma once
// The studio: facereel in a window. It opens on the launcher menu, shows the compositor with its
// controls over the template, records sessions from the window the way the host's start message
// does, and plays the sound through the default output. The window is the SDL presenter; the
// studio plays the host application's part for the core.
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/face_options.h"

namespace facereel {

namespace engine {
class Engine;
struct SessionEvent;
}  // namespace engine

struct StudioRequest {
  // Empty: the demo assets. Without an audio file the template's own sound plays, as in render (the
  // demo template's is the demo song), or none when it has none.
  std::string video, photo, audio;
  std::string settingsFile;
  std::vector<std::string> sets;
  int length = 11;               // seconds of video a recorded session gives
  std::string look = "natural";  // as render's --look (app/look.h)
  std::string outputDir = ".";   // recordings and screenshots
  std::string mode = "0";
  // The recorded session's screen, as render's --size; 0 x 0: the template's own frame size. The
  // window keeps the studio's own size and shows a recording of another size within it.
  int width = 0, height = 0;
  double fps = 30;
  bool verbose = false;
  std::string logFile;  // the full log for bug reports; empty: none
  // Scripted runs (tests, measurements): stop after this many seconds (0: when the window closes),
  // and open on this scene instead of the menu.
  double exitAfter = 0;
  std::string startScene;
  // The live scene's sources (--live opens on it): a camera device number or a video file, and the
  // microphone (default, a capture device's name, an audio file, none).
  std::string camera;
  std::string microphone = "default";
  FaceOptions faceOptions;  // which of the template's faces, with which photos
};

int RunStudio(const StudioRequest& request);

class Studio;
class AssetOverrides;
// Checks the request (filling in the demo assets, making paths absolute) and makes the scene
// settings: the settings file and --set values, and the masks the studio offers; `assets` gets the
// template and photo the compositor's own session plays, for as long as it lives. Returns the
// problem in one line, or nothing.
std::optional<std::string> PrepareStudio(StudioRequest& request, nlohmann::json& settings,
                                         AssetOverrides& assets);
// Makes the engine the studio's: the studio answers the host calls, the scenes are registered and
// each gets the studio's controls when it is built.
void InstallStudio(engine::Engine& engine, Studio& studio);

// What the studio knows while it runs: the recording in progress, the last file, what to show.
class Studio {
 public:
  Studio(engine::Engine& engine, StudioRequest request);

  const StudioRequest& request() const { return request_; }

  // Starts a recorded session of the template with the photo and sound (a fresh compositor scene
  // that receives the start message). Ignored while one runs.
  void StartRecording();
  bool recording() const { return recording_; }
  // The start message's parameter string for a recorded session.
  std::string StartParameters() const;
  // The host's splash screen was asked for: the start of a recorded session, else "back".
  void OnSplash();
  // The core handed over a finished recording.
  void OnRecorded(const std::string& path);
  // What the session reports: a failure ends a recording, failures and notices show in the window.
  void OnSessionEvent(const engine::SessionEvent& event);
  // Once per frame: ends a recording that cannot finish.
  void Watch();

  // Saves what the window shows (the last finished frame) as a PNG into the output folder; returns
  // its path, or nothing when it could not be written.
  std::optional<std::filesystem::path> SaveScreenshot();
  // Opens the last recording in the system's player, when there is one.
  bool OpenLastRecording() const;
  static bool HasPlayer();

  bool fpsVisible = true;
  const std::optional<std::string>& lastRecording() const { return lastRecording_; }
  // One or two lines about what is going on, for the window.
  std::string StatusText() const;

 private:
  void BackToPreview();
  // Shows `text` until the window leaves `scene` (by default the scene it is said on) once it is there.
  void Say(std::string text, std::string scene = {});
  // The compositor's switches as the user left them, for the next compositor scene to start with.
  void KeepCompositorOptions();

  engine::Engine& engine_;
  StudioRequest request_;
  bool recording_ = false;
  bool awaitingStart_ = false;
  double recordingSince_ = 0;
  std::optional<std::string> lastRecording_;
  std::string status_;
  std::string statusScene_;
  bool statusSeen_ = false;  // the window has been on statusScene_ since the status was said
};

}  // namespace facereel
