#pragma once
// The engine: one instance runs the frame loop and owns everything a scene uses. While an Engine
// lives it is reachable as Engine::Current(), as behaviours expect of the engine they run in.
//
// One frame (Step):
//   clock tick -> microphone -> audio mix (the stretch up to this frame) -> pending scene load ->
//   pending resolution -> window events -> input -> pointer events to the UI elements ->
//   main-thread queue -> Start of new behaviours -> Update -> routines -> cameras render (frame
//   listeners) -> GUI pass (UI elements, then behaviours' OnGUI) -> deferred destroys -> presenter
//   shows the screen
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/audio/audio_system.h"
#include "engine/audio/microphone.h"
#include "engine/core/clock.h"
#include "engine/core/main_thread_queue.h"
#include "engine/core/session_events.h"
#include "engine/media/web_cam.h"
#include "engine/render/presenter.h"
#include "engine/render/renderer.h"
#include "engine/scene/application.h"
#include "engine/scene/host_channel.h"
#include "engine/scene/input.h"
#include "engine/scene/scene_manager.h"
#include "engine/scene/screen.h"
#include "engine/scene/world.h"
#include "engine/ui/gui.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_system.h"

namespace facereel::engine {

struct EngineOptions {
  ClockMode clockMode = ClockMode::FixedStep;
  double fps = 30.0;
  int screenWidth = 720;
  int screenHeight = 1280;
  Application application;
  // Scene-editable fields: {"<object name>": {"<field>": value, ...}, ...}.
  nlohmann::json settings = nlohmann::json::object();
  // False when nobody looks at the screen (a session rendered to a file): the cameras' pictures are
  // then not copied to it, and a camera nobody records or listens to draws none. What they record is
  // the same.
  bool screenShown = true;
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The live engine. Requires one to exist.
  static Engine& Current();
  static bool HasCurrent();

  void Step();
  // Steps until done() answers true or maxFrames frames have run; returns whether done() was met.
  bool RunUntil(const std::function<bool()>& done, long long maxFrames);
  void RunFrames(long long frames);
  // Steps until Quit() is called or the presenter's window is closed. With the real-time clock this
  // is the interactive loop: each frame drains the window's events and waits for its due time.
  void Run();
  void Quit() { quitRequested_ = true; }
  bool quitRequested() const { return quitRequested_; }

  // The presenter that shows finished frames; the null presenter when none is set.
  void SetPresenter(std::unique_ptr<Presenter> presenter);
  Presenter& presenter() { return *presenter_; }

  Clock& clock() { return clock_; }
  Screen& screen() { return screen_; }
  Input& input() { return input_; }
  Application& application() { return application_; }
  SceneManager& sceneManager() { return sceneManager_; }
  World& world() { return world_; }
  MainThreadQueue& mainThread() { return mainThread_; }
  HostChannel& host() { return host_; }
  AudioSystem& audio() { return audio_; }
  Microphone& microphone() { return microphone_; }
  // The live camera the host connected; nullptr when there is none.
  WebCam* webCam() { return webCam_.get(); }
  void SetWebCam(std::unique_ptr<WebCam> camera) { webCam_ = std::move(camera); }
  // The session's typed events (see session_events.h).
  SessionEvents& events() { return events_; }
  // The overlay, for behaviours' OnGUI.
  Gui& gui() { return gui_; }
  const nlohmann::json& settings() const { return settings_; }
  // False for a session rendered to a file: see EngineOptions::screenShown.
  bool screenShown() const { return screenShown_; }
  nlohmann::json& settings() { return settings_; }

  // Delivers a host message to the first active object of that name with a handler for the method.
  // Returns false (and logs a warning) when nobody takes it.
  bool SendMessage(const std::string& objectName, const std::string& method, const std::string& argument);
  // The methods some behaviour of the world takes, active or not, sorted: a message naming none of
  // them can never be received.
  std::vector<std::string> KnownMessages() const;

  // Loads a sprite from the application's resources folder ("<name>.png"); nullptr if missing.
  std::shared_ptr<Sprite> LoadResourceSprite(const std::string& name) const;

  // The picture of the main camera in the last frame (before the GUI pass); it may lie in a camera's
  // render target, so it holds until the next step.
  const cv::Mat& cameraImage() const { return cameraImage_; }

 private:
  void RenderCameras();

  Clock clock_;
  Screen screen_;
  Gui gui_{screen_.image()};
  Input input_;
  Application application_;
  SceneManager sceneManager_;
  MainThreadQueue mainThread_;
  HostChannel host_;
  AudioSystem audio_;
  Microphone microphone_;
  std::unique_ptr<WebCam> webCam_;
  SessionEvents events_;
  Renderer renderer_;
  UiSystem ui_;
  std::unique_ptr<Presenter> presenter_ = std::make_unique<NullPresenter>();
  bool quitRequested_ = false;
  nlohmann::json settings_;
  bool screenShown_;
  cv::Mat ownCameraImage_;  // drawn into unless a camera has a render target
  cv::Mat cameraImage_;     // the last camera's last picture, wherever it was drawn
  World world_;             // last: destroyed first, while the services its behaviours use still exist
};

}  // namespace facereel::engine
