#include "app/session_runner.h"

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "compositor/compositor_scene.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/engine.h"
#include "engine/log.h"

namespace facereel {

namespace {

constexpr const char* kNoFaceInPhoto = "A face could not be detected from the input image.";
// The compositor's lines around loading the sound track.
constexpr const char* kAudioLoadStarts = "LoadSlideshowAudio     ";
constexpr const char* kAudioLoadEnds = "audio";
// How long the sound track may take to load, in wall-clock time.
constexpr std::chrono::seconds kAudioLoadLimit{120};

// Watches the session's log for lines that end it, and for what the user should be told.
class SessionLog {
 public:
  SessionLog(bool faceRequired, bool verbose) : faceRequired_(faceRequired), verbose_(verbose) {
    token_ = engine::Log::AddSink([this](const engine::LogLine& line) { OnLine(line); });
  }
  ~SessionLog() { engine::Log::RemoveSink(token_); }
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  std::optional<std::string> fatal() const {
    std::lock_guard lock(mutex_);
    return fatal_;
  }
  std::vector<std::string> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  bool loadingAudio() const {
    std::lock_guard lock(mutex_);
    return loadingAudio_;
  }

 private:
  void OnLine(const engine::LogLine& line) {
    if (verbose_) std::cerr << line.text << "\n";
    std::lock_guard lock(mutex_);
    if (line.text.rfind(kAudioLoadStarts, 0) == 0) loadingAudio_ = true;
    if (line.text == kAudioLoadEnds) loadingAudio_ = false;
    if (line.text.rfind("capture.isOpened() false", 0) == 0 && !fatal_) {
      fatal_ = "the template video cannot be opened";
      return;
    }
    if (line.level != engine::LogLevel::Error) return;
    if (line.text.rfind(kAudioUndecodableMessage, 0) == 0) {
      notices_.push_back(line.text);
      return;
    }
    if (line.text == kNoFaceInPhoto && !faceRequired_) return;
    if (!fatal_) fatal_ = line.text == kNoFaceInPhoto ? "no face was found in the photo" : line.text;
  }

  bool faceRequired_;
  bool verbose_;
  int token_;
  mutable std::mutex mutex_;
  std::optional<std::string> fatal_;
  std::vector<std::string> notices_;
  bool loadingAudio_ = false;
};

}  // namespace

SessionResult RunSession(const SessionOptions& options) {
  SessionResult result;
  SessionLog log(options.faceRequired, options.verbose);
  auto host = std::make_shared<HeadlessHost>(engine::Application{}.identifier, options.messages,
                                             options.outputDirectory, options.nameBase);
  {
    engine::EngineOptions engineOptions;
    engineOptions.clockMode = options.clockMode;
    engineOptions.fps = options.fps;
    engineOptions.application.platform = options.platform;
    engineOptions.application.resourcesPath = options.resourcesPath;
    if (!options.outputDirectory.empty())
      engineOptions.application.persistentDataPath = options.outputDirectory;
    engineOptions.settings = options.settings;
    engine::Engine engine(std::move(engineOptions));
    engine.host().SetHost(host);
    RegisterScenes(engine);
    if (options.onStart) options.onStart(engine);
    engine.sceneManager().LoadScene(options.scene);

    const bool hosted = options.platform == engine::RuntimePlatform::Android;
    // The sound track loads on a worker thread while the engine steps idle frames, far more of them
    // than the session's own when the track is long; those frames do not count against the budget,
    // the load has a time limit of its own instead.
    long long counted = 0;
    std::chrono::steady_clock::time_point loadStart{};  // of the load in progress; {} for none
    for (result.frames = 0; counted < options.maxFrames; ++result.frames) {
      engine.Step();
      if (log.fatal() || (hosted && host->playedVideo())) break;
      if (hosted && host->wentBack()) break;
      if (options.onFrame && !options.onFrame(engine, result.frames)) break;
      if (!log.loadingAudio()) {
        ++counted;
        loadStart = {};
        continue;
      }
      // Idle frames cost nothing to skip, so leave the cores to the decoder.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto now = std::chrono::steady_clock::now();
      if (loadStart == std::chrono::steady_clock::time_point{}) loadStart = now;
      if (now - loadStart > kAudioLoadLimit) {
        result.error =
            "the sound track did not load within " + std::to_string(kAudioLoadLimit.count()) + " s";
        break;
      }
    }
    if (hosted && !host->playedVideo() && !log.fatal() && result.error.empty()) {
      result.error = host->wentBack()
                         ? "the session was ended with the back key before the recording was finished"
                         : "the session did not finish within " + std::to_string(options.maxFrames) +
                               " frames (watchdog)";
    }
  }  // the engine ends here: a recording still open is finished and handed over, or dropped below
  if (auto fatal = log.fatal()) result.error = *fatal;
  result.notices = log.notices();
  result.videoPath = host->playedVideo();
  result.announcedPath = host->announcedPath();
  result.announcedGuard = host->TakeAnnouncedGuard();
  result.ok = result.error.empty();
  return result;
}

}  // namespace facereel
