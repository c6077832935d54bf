#include "app/studio.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>

#include "app/command_support.h"
#include "app/commands.h"
#include "app/exit_code.h"
#include "app/live_sources.h"
#include "app/look.h"
#include "app/run_log.h"
#include "app/session_outcome.h"
#include "app/studio_scenes.h"
#include "app/template_facts.h"
#include "bridge/asset_resolver.h"
#include "compositor/compositor_scene.h"
#include "compositor/video_capture_vizorel.h"
#include "desktop/sdl_audio_output.h"
#include "desktop/sdl_presenter.h"
#include "engine/audio/audio_decoder.h"
#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/media/image_file.h"
#include "engine/scene/engine.h"
#include "host/host_bridge.h"
#include "recording/mp4_output/frame_size_limits.h"

// POSIX leaves this declaration to the program; posix_spawnp needs it to pass the environment on.
extern char** environ;

namespace facereel {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The host application's part: it answers the core's calls into the phone's screens.
class StudioHost final : public engine::HostObject {
 public:
  StudioHost(Studio& studio, std::string identifier) : studio_(studio), identifier_(std::move(identifier)) {}

  std::string Call(const std::string& className, const std::string& method,
                   const std::vector<std::string>& args) override {
    // Class names must begin with the application's identifier; what follows it selects the
    // screen. Calls that match nothing raise errors worded like Java's, so a new host call needs
    // its own branch here.
    if (className.rfind(identifier_, 0) != 0)
      throw engine::HostException("ClassNotFoundException: " + className);
    const std::string suffix = className.substr(identifier_.size());
    // An argument that was not passed reads as empty instead of going out of bounds.
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
    if (suffix == HostBridge::kSplashActivity && method == "Call") {
      studio_.OnSplash();
      return {};
    }
    if (suffix == HostBridge::kMenuSplashActivity && method == "Call") return {};
    if (suffix == HostBridge::kMainThemeList && method == "getAppDerectory")
      return studio_.request().outputDir;
    if (suffix == HostBridge::kMainThemeList && method == "getAppName") return "facereel";
    if (suffix == HostBridge::kMainThemeList && method == "setPath") return {};
    if ((suffix == HostBridge::kVideoActivity && method == "PlayVideo") ||
        (suffix == HostBridge::kLiveVideoActivity && method == "PlayLiveVideo")) {
      // The recording's path is the second argument of both play calls.
      studio_.OnRecorded(arg(1));
      return {};
    }
    throw engine::HostException("NoSuchMethodError: " + className + "." + method);
  }

 private:
  Studio& studio_;
  std::string identifier_;
};

// The menu and the compositor's controls are laid out for a portrait phone screen of this size.
constexpr int kWindowWidth = 720, kWindowHeight = 1280;

std::string Absolute(const std::string& path) {
  return fs::absolute(path).lexically_normal().string();
}

// The demo asset for an input the user left out.
std::optional<std::string> WithDemoDefault(std::string& field, const char* demoName) {
  if (!field.empty()) return std::nullopt;
  field = GetFilePath(std::string("demo/") + demoName);
  if (field.empty())
    return std::string("the demo asset ") + demoName + " is missing: run scripts/setup first";
  return std::nullopt;
}

std::optional<std::string> Validate(StudioRequest& r) {
  // As render chooses: the file given, else the template's own sound, or none. The demo template's
  // sound is the demo song.
  if (r.audio.empty() && r.video.empty()) r.audio = GetFilePath("demo/song.m4a");
  const std::pair<std::string*, const char*> inputs[] = {{&r.video, "template.mp4"}, {&r.photo, "photo.jpg"}};
  for (auto& [field, demo] : inputs)
    if (auto problem = WithDemoDefault(*field, demo)) return problem;
  if (r.audio.empty() && engine::HasAudioStream(r.video)) r.audio = r.video;
  for (std::string* field : {&r.video, &r.photo, &r.audio}) {
    if (field->empty()) continue;  // no sound
    if (!ReadableFile(*field)) return "'" + *field + "' is not a readable file";
    // The start message separates its fields with '#'.
    if (field->find('#') != std::string::npos) return "paths must not contain '#': " + *field;
    *field = Absolute(*field);
  }
  if (r.width == 0 || r.height == 0) {
    const cv::Size screen = TemplateScreenSize(ReadTemplateFacts(r.video), RenderRequest{}.maxFrame);
    r.width = screen.width;
    r.height = screen.height;
  }
  if (auto problem = CheckFrameSize(r.width, r.height)) return "--size: " + *problem;
  if (r.length < 2 || r.length > 3600)
    return "the length must be a whole number of seconds from 2 to 3600 (got " + std::to_string(r.length) +
           ")";
  if (!WritableDirectory(r.outputDir))
    return "the output folder '" + r.outputDir + "' does not exist or is not writable";
  r.outputDir = Absolute(r.outputDir);
  return std::nullopt;
}

// Comparing sizes first is cheap, and it keeps the byte comparison within the second file, whose
// end is not passed to std::equal. A size that cannot be read counts as a difference.
bool SameContents(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y));
}

// The masks the studio offers: the photo, and the demo photo as a second one when it differs.
void AddMaskRecords(const StudioRequest& r, json& settings) {
  auto& compositor = settings["VideoCaptureVizorel"];
  // A mask list from the user's settings is kept whole, with nothing added to it.
  if (compositor.contains("faceMaskDatas")) return;
  compositor["faceMaskDatas"] = json::array({{{"image", r.photo}, {"isDynamicMode", true}}});
  const std::string demo = GetFilePath("demo/photo.jpg");
  if (!demo.empty() && !SameContents(demo, r.photo))
    compositor["faceMaskDatas"].push_back({{"image", Absolute(demo)}, {"isDynamicMode", true}});
}

// "Saved facereel-....mp4" with the folder on a line of its own: a long path wraps in the folder,
// never in the middle of the file's name.
std::string SavedText(const std::string& what, const std::string& path) {
  const fs::path file(path);
  return what + file.filename().string() + "\nin " + file.parent_path().string();
}

// Local time as eight digits, a dash and six digits: 15 characters and the terminator, well within
// the buffer. Names built from it sort by time.
std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

Studio::Studio(engine::Engine& engine, StudioRequest request)
    : engine_(engine), request_(std::move(request)) {}

std::string Studio::StartParameters() const {
  const auto& r = request_;
  // The session records from its second second on: `length` seconds of video take one more.
  return r.video + "#" + r.photo + "#" + std::to_string(r.length + 1) + "#" + r.audio + "#" + r.mode + "#" +
         std::to_string(r.width) + "#" + std::to_string(r.height);
}

void Studio::StartRecording() {
  if (recording_) return;
  recording_ = true;
  awaitingStart_ = true;
  recordingSince_ = engine_.clock().time();
  status_.clear();
  KeepCompositorOptions();
  // A recorded session takes the phone's road: a fresh compositor asks the host for its splash
  // screen, and the host answers with the start message.
  engine_.application().platform = engine::RuntimePlatform::Android;
  engine_.sceneManager().LoadScene(kCompositorScene);
}

void Studio::OnSplash() {
  if (awaitingStart_) {
    awaitingStart_ = false;
    const std::string parameters = StartParameters();
    engine_.mainThread().Post([parameters] {
      engine::Engine::Current().SendMessage(kCompositorScene, "fromandroidmain", parameters);
    });
    return;
  }
  // Any other splash call is "back" from the compositor: to the menu.
  engine_.mainThread().Post([this] {
    if (recording_) Say("The recording was abandoned.", kMenuScene);
    recording_ = false;
    engine_.application().platform = engine::RuntimePlatform::Desktop;
    engine_.sceneManager().LoadScene(kMenuScene);
  });
}

void Studio::OnRecorded(const std::string& path) {
  lastRecording_ = path;
  if (engine_.sceneManager().activeScene() == kLiveScene) {
    // A recording of the live scene: the camera stays on.
    recording_ = false;
    Say(SavedText("Saved ", path), kLiveScene);
    std::cout << path << std::endl;
    return;
  }
  Say(SavedText("Saved ", path),
      engine_.sceneManager().activeScene() == kLiveScene ? kLiveScene : kCompositorScene);
  std::cout << path << std::endl;
  BackToPreview();
}

void Studio::BackToPreview() {
  recording_ = false;
  awaitingStart_ = false;
  KeepCompositorOptions();
  engine_.application().platform = engine::RuntimePlatform::Desktop;
  engine_.sceneManager().LoadScene(kCompositorScene);
}

void Studio::OnSessionEvent(const engine::SessionEvent& event) {
  const OutcomeRule& rule = OutcomeRuleFor(event.kind);
  // The preview needs no face in the photo; a recording is judged as a render is.
  const Verdict verdict = recording_ ? rule.verdict : rule.verdictWithoutFace;
  if (verdict == Verdict::Notice) Say(OutcomeMessage(rule, event.detail));
  if (verdict != Verdict::Fail) return;
  const std::string message = OutcomeMessage(rule, event.detail);
  if (recording_) {
    BackToPreview();
    Say("The recording failed: " + message, kCompositorScene);
  } else {
    Say(message);
  }
}

void Studio::Say(std::string text, std::string scene) {
  status_ = std::move(text);
  statusScene_ = scene.empty() ? engine_.sceneManager().activeScene() : std::move(scene);
  statusSeen_ = false;
}

void Studio::KeepCompositorOptions() {
  const auto* c = VideoCaptureVizorel::_instace;
  if (!c || engine_.sceneManager().activeScene() != kCompositorScene) return;
  auto& fields = engine_.settings()["VideoCaptureVizorel"];
  const std::pair<const char*, bool VideoCaptureVizorel::*> options[] = {
      {"displayFaceRects", &VideoCaptureVizorel::displayFaceRects},
      {"displayDebugFacePoints", &VideoCaptureVizorel::displayDebugFacePoints},
      {"enableNoiseFilter", &VideoCaptureVizorel::enableNoiseFilter},
      {"enableColorCorrection", &VideoCaptureVizorel::enableColorCorrection},
      {"filterNonFrontalFaces", &VideoCaptureVizorel::filterNonFrontalFaces},
      {"useDlibFaceDetecter", &VideoCaptureVizorel::useDlibFaceDetecter},
      {"makeBothEyesTransparent", &VideoCaptureVizorel::makeBothEyesTransparent},
      {"makeMouthTransparent", &VideoCaptureVizorel::makeMouthTransparent}};
  for (const auto& [name, option] : options) fields[name] = c->*option;
}

void Studio::Watch() {
  // What was said on one scene is not left standing over another.
  const std::string& scene = engine_.sceneManager().activeScene();
  if (scene == statusScene_) {
    statusSeen_ = true;
  } else if (statusSeen_) {
    status_.clear();
    statusScene_.clear();
    statusSeen_ = false;
  }
  // One second of preparation, the session, and a good margin for loading and finishing the file.
  if (recording_ && engine_.clock().time() - recordingSince_ > request_.length + 30) {
    BackToPreview();
    Say("The recording did not finish in time; nothing was saved.", kCompositorScene);
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

std::string Studio::StatusText() const {
  if (!recording_) return status_;
  const auto* compositor = VideoCaptureVizorel::_instace;
  // The session's clock counts its first second, before the recording starts, too.
  const int seconds = compositor ? std::max(0, compositor->videostarttime - 1) : 0;
  std::string text = "Recording " + std::to_string(seconds) + " / " + std::to_string(request_.length) + " s";
  if (!status_.empty()) text += "\n" + status_;
  return text;
}

std::optional<fs::path> Studio::SaveScreenshot() {
  const cv::Mat& screen = engine_.screen().image();
  if (screen.empty()) return std::nullopt;
  static int count = 0;
  const fs::path path = fs::path(request_.outputDir) /
                        ("facereel-studio-" + TimeStamp() + "-" + std::to_string(++count) + ".png");
  if (!engine::WritePng(path, screen)) {
    Say(SavedText("Cannot write ", path.string()));
    return std::nullopt;
  }
  Say(SavedText("Screenshot ", path.string()));
  std::cout << path.string() << std::endl;
  return path;
}

// Looks for an executable xdg-open in the PATH folders, so that the caller can know beforehand
// whether opening a recording can work.
bool Studio::HasPlayer() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string folders = path;
  for (size_t start = 0; start <= folders.size();) {
    // Without a further colon the folder ends with the string. For "/usr/bin:/bin", 13 characters
    // long, the ends are 8 and 13; start then becomes 14 and the loop stops.
    const size_t end = std::min(folders.find(':', start), folders.size());
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / "xdg-open";
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// True means that the player process was started, not that it could show the file. It does not
// wait for the process; Watch collects it once it has ended.
bool Studio::OpenLastRecording() const {
  if (!lastRecording_ || !HasPlayer()) return false;
  // The path is handed over as one argument, never through a shell.
  std::string file = *lastRecording_;
  // The argument list takes pointers to writable characters, hence the local copies instead of
  // literals.
  char program[] = "xdg-open";
  char* argv[] = {program, file.data(), nullptr};
  pid_t pid = 0;
  return posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0;
}

std::optional<std::string> PrepareStudio(StudioRequest& request, json& settings, AssetOverrides& assets) {
  if (auto problem = Validate(request)) return problem;
  if (auto problem = LoadSettings(request.settingsFile, request.sets, settings)) return problem;
  // The look render gives the same session: what the window records is what render makes.
  if (auto problem = ApplyLook(request.look, settings)) return problem;
  std::optional<int> photoFace;  // the studio's photo is its mask record's, found largest first
  if (auto problem = ApplyFaceOptions(request.faceOptions, request.photo, photoFace, settings))
    return problem;
  AddMaskRecords(request, settings);
  // The compositor's own session (no host message) plays the template with the photo's face.
  assets.Set("3.mp4", request.video);
  assets.Set("mask.jpg", request.photo);
  return std::nullopt;
}

// Must run before the first scene is loaded: scenes have to be registered to be found, and the
// listener that decorates them hears only of scenes built after it is set. The studio is held by
// reference, not owned.
void InstallStudio(engine::Engine& engine, Studio& studio) {
  engine.host().SetHost(std::make_shared<StudioHost>(studio, engine.application().identifier));
  RegisterScenes(engine);
  engine.sceneManager().SetSceneBuiltListener(
      [&studio](const std::string& scene, engine::World& world) { DecorateScene(scene, world, studio); });
  // Events may come from any thread; what the window shows changes on the main thread.
  engine.events().Listen([&engine, &studio](const engine::SessionEvent& event) {
    // The event is copied into the task, as the listener's reference need not outlive the call.
    engine.mainThread().Post([&studio, event] { studio.OnSessionEvent(event); });
  });
}

// A camera or microphone that does not work leaves the live scene without it ("no camera" shows);
// the window stays usable.
static void ConnectLiveSources(engine::Engine& engine, const StudioRequest& request) {
  std::unique_ptr<engine::WebCam> camera;
  if (request.camera.empty()) {
    if (request.startScene == kLiveScene)
      std::cerr << "facereel: warning: no camera given (--camera N|FILE)\n";
  } else if (auto problem = OpenCamera(request.camera, camera)) {
    std::cerr << "facereel: warning: " << problem->message << "\n";
  }
  // Without a working camera this hands over a null pointer, which is the "no camera" case.
  engine.SetWebCam(std::move(camera));
  std::unique_ptr<engine::MicrophoneDevice> microphone;
  if (auto problem = OpenMicrophone(request.microphone, microphone))
    std::cerr << "facereel: warning: " << problem->message << "\n";
  engine.microphone().SetDevice(std::move(microphone));
}

int RunStudio(const StudioRequest& original) {
  StudioRequest request = original;
  json settings;
  AssetOverrides assets;
  if (auto problem = PrepareStudio(request, settings, assets)) return Fail(*problem, kExitUsage);

  RunLog log(request.verbose, request.logFile);
  if (log.problem()) return Fail(*log.problem(), kExitUsage);
  engine::EngineOptions options;
  options.clockMode = engine::ClockMode::RealTime;
  options.fps = request.fps;
  options.screenWidth = kWindowWidth;
  options.screenHeight = kWindowHeight;
  options.application.platform = engine::RuntimePlatform::Desktop;
  options.application.version = FACEREEL_VERSION;
  options.application.persistentDataPath = request.outputDir;
  options.application.resourcesPath = fs::path(GetFilePath("22.png")).parent_path();
  options.settings = settings;
  engine::Engine engine(std::move(options));
  engine.events().Listen([&log](const engine::SessionEvent& event) { log.Event(event); });
  Studio studio(engine, request);
  InstallStudio(engine, studio);
  const std::string firstScene = request.startScene.empty() ? kMenuScene : request.startScene;
  if (!engine.sceneManager().HasScene(firstScene))
    return Fail("there is no scene '" + firstScene + "'", kExitUsage);

  try {
    engine.SetPresenter(std::make_unique<desktop::SdlPresenter>("facereel", kWindowWidth, kWindowHeight));
  } catch (const std::exception& e) {
    return Fail(std::string(e.what()) + " (the studio needs a display)", kExitFailure);
  }
  desktop::SdlAudioOutput sound;
  if (auto why = sound.Open(engine.audio()))
    std::cerr << "facereel: warning: no sound output (" << *why << "); the studio runs silent\n";

  ConnectLiveSources(engine, request);
  engine.sceneManager().LoadScene(firstScene);
  // The frame rate the compositor holds, from its second second on (its first holds the set-up).
  long long compositorFrames = 0;
  double compositorSince = -1, compositorTime = 0, lastTime = 0;
  while (!engine.quitRequested()) {
    engine.Step();
    const double now = engine.clock().time();
    const std::string& scene = engine.sceneManager().activeScene();
    if (scene != kCompositorScene && scene != kLiveScene) {
      compositorSince = -1;
    } else if (compositorSince < 0) {
      compositorSince = now;
    } else if (now - compositorSince > 1) {
      ++compositorFrames;
      compositorTime += now - lastTime;
    }
    lastTime = now;
    if (request.exitAfter > 0 && now >= request.exitAfter) break;
  }
  if ((request.verbose || request.exitAfter > 0) && compositorTime > 0)
    std::cerr << "facereel: the compositor ran at " << compositorFrames / compositorTime << " fps ("
              << compositorFrames << " frames in " << compositorTime << " s)\n";
  return kExitOk;
}

}  // namespace facereel
