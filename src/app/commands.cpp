#include "app/commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/command_support.h"
#include "app/file_kind.h"
#include "app/look.h"
#include "app/progress_bar.h"
#include "app/run_log.h"
#include "app/session_runner.h"
#include "app/still_commands.h"
#include "app/template_facts.h"
#include "app/video_check.h"
#include "bridge/asset_resolver.h"
#include "compositor/scene_settings.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/audio/audio_decoder.h"
#include "engine/core/frame_rate.h"
#include "engine/core/json_text.h"
#include "engine/media/image_file.h"
#include "engine/media/media_window.h"
#include "engine/media/still_picture.h"
#include "engine/media/still_writer.h"
#include "engine/scene/engine.h"
#include "recording/mp4_output/frame_size_limits.h"
#include "recording/mp4_output/recording_output.h"

namespace facereel {
namespace fs = std::filesystem;
using nlohmann::json;

bool ReadableFile(const std::string& path) {
  return !CheckFileToRead(path, "file");
}

bool WritableDirectory(const fs::path& dir) {
  std::error_code ec;
  return fs::is_directory(dir, ec) && access(dir.c_str(), W_OK) == 0;
}

int Fail(const std::string& message, int code) {
  std::cerr << "facereel: error: " << message << "\n";
  return code;
}

std::optional<std::string> LoadSettings(const std::string& file, const std::vector<std::string>& sets,
                                        json& settings) {
  settings = json::object();
  if (!file.empty()) {
    if (auto problem = CheckFileToRead(file, "settings file")) return problem;
    std::ifstream in(file);
    if (!in) return "cannot read the settings file " + file;
    std::string error;
    std::vector<std::string> repeated;
    auto parsed = engine::ParseJson(in, error, repeated);
    if (!parsed) return "the settings file " + file + " is not valid JSON: " + error;
    for (const auto& key : repeated)
      std::cerr << "facereel: warning: the settings file " << file << " gives " << key
                << " more than once; the last value is taken\n";
    if (!parsed->is_object()) return "the settings file " + file + " is not a JSON object";
    if (auto problem = ValidateSceneSettings(*parsed)) return "the settings file " + file + ": " + *problem;
    settings = std::move(*parsed);
    settings[kSettingsFolderKey] = fs::absolute(file).parent_path().string();
  }
  for (const auto& set : sets)
    if (auto problem = SetSceneSetting(settings, set)) return problem;
  return CheckSettingsTogether(settings);
}

std::optional<std::string> ApplyPhotoFace(std::optional<int> photoFace, json& settings) {
  if (!photoFace) return std::nullopt;
  // Only the lower bound can be checked here, since the photo has not been searched for faces yet.
  if (*photoFace < 1)
    return "--photo-face counts the photo's faces from 1, the largest (got " + std::to_string(*photoFace) +
           ")";
  // Indexing creates the section if the settings lack it and keeps its other keys; the option wins
  // because callers apply it after the file and the --set values.
  settings["VideoCaptureVizorel"]["photoFace"] = *photoFace;
  return std::nullopt;
}

static std::string StartParameters(const RenderRequest& r, const std::string& soundPath) {
  const auto abs = [](const std::string& p) { return fs::absolute(p).string(); };
  // The session records from its second second on: N seconds of video take a session of N + 1.
  const std::string length = r.length == 0 ? kAutoLength : std::to_string(r.length + 1);
  return abs(r.video) + "#" + abs(r.photo) + "#" + length + "#" + soundPath + "#" + r.mode + "#" +
         std::to_string(r.width) + "#" + std::to_string(r.height);
}

std::string DescribeVideo(const std::string& path) {
  const TemplateFacts video = ReadTemplateFacts(path);
  // Without a known width the path alone is returned, so the text can be used in a message even
  // for a file that could not be read.
  if (video.width <= 0) return path;
  const double fps = video.fps, frames = static_cast<double>(video.frames);
  char text[128];
  // The duration is derived from the count and the rate, 390 frames at 30 fps giving 13.0 s; a
  // rate of 0 prints 0.0 s rather than dividing by it.
  std::snprintf(text, sizeof text, ": %dx%d, %.4g fps, %.0f frames (%.1f s)", video.width, video.height, fps,
                frames, fps > 0 ? frames / fps : 0.0);
  return path + text;
}

// A file that is already gone is no error, and other failures are ignored, so the same path may be
// passed twice during clean-up.
void RemoveIfPresent(const std::optional<std::string>& path) {
  std::error_code ec;
  if (path) fs::remove(*path, ec);
}

// A recording left in a folder keeps the host's name, with its container's extension.
std::string WithContainerExtension(const std::string& file, Container container) {
  fs::path named(file);
  named.replace_extension(ExtensionOf(container));
  std::error_code error;
  if (named == file || fs::exists(named, error)) return file;
  fs::rename(file, named, error);
  return error ? file : named.string();
}

int DeliverRecording(SessionResult& result, const fs::path& outputPath, const OutputPlan& plan,
                     const OutputFormat& format, RunLog& log) {
  for (const auto& notice : result.notices) std::cerr << "facereel: warning: " << notice << "\n";
  // The video went out as it was made; no file was made to move, check or remove.
  if (outputPath == kStandardOutput) {
    if (!result.ok) return Fail(result.error, result.exitStatus);
    log.Step("wrote the video to standard output");
    return kExitOk;
  }
  // Recordings a restarted session began and dropped, or one not handed over, are not the user's.
  for (const auto& path : result.announcedPaths)
    if (!result.ok || path != result.videoPath) RemoveIfPresent(path);
  if (result.ok && !RecordingHasPictures(*result.videoPath)) {
    result.ok = false;
    result.error = "the recording came out without pictures";
    result.exitStatus = kExitFailure;
  }
  if (!result.ok) {
    RemoveIfPresent(result.videoPath);
    return Fail(result.error, result.exitStatus);
  }
  std::string finalPath = *result.videoPath;
  if (plan.intoFolder) finalPath = WithContainerExtension(finalPath, format.container);
  if (!plan.intoFolder) {
    if (auto problem = MoveRecording(*result.videoPath, outputPath, plan)) {
      RemoveIfPresent(result.videoPath);
      return Fail(*problem, kExitFailure);
    }
    finalPath = outputPath.string();
  }
  log.Step("wrote " + DescribeVideo(finalPath));
  std::cout << finalPath << std::endl;
  return kExitOk;
}

std::optional<std::string> ValidateRender(const RenderRequest& r) {
  std::vector<std::pair<const char*, const std::string*>> inputs{{"template video", &r.video},
                                                                 {"photo", &r.photo}};
  if (!r.audio.empty() && r.audio != kNoAudio) inputs.push_back({"audio track", &r.audio});
  for (auto& [what, path] : inputs) {
    if (path->empty()) return std::string("no ") + what + " given";
    if (!ReadableFile(*path)) return std::string("the ") + what + " '" + *path + "' is not a readable file";
    // The start message separates its fields with '#'.
    if (path->find('#') != std::string::npos)
      return std::string("the ") + what + " path must not contain '#': " + *path;
  }
  if (r.length != 0 && (r.length < kMinLength || r.length > kMaxLength))
    return "the length must be auto or a whole number of seconds from " + std::to_string(kMinLength) +
           " to " + std::to_string(kMaxLength) + " (got " + std::to_string(r.length) + ")";
  if (r.width != 0 || r.height != 0)
    if (auto problem = CheckFrameSize(r.width, r.height)) return "--size: " + *problem;
  if (r.fps != 0 && (r.fps < kMinFps || r.fps > kMaxFps))
    return "the frame rate must be between 1 and 240 frames per second";
  if (r.maxFrame < 16) return "the largest frame side must be at least 16 pixels";
  if (r.mode != "0" && r.mode != "1") return "--mode takes 0 or 1, got '" + r.mode + "'";
  if (r.output.empty()) return "no output given (-o OUT.mp4)";
  if (!r.out.end.empty() && r.length != 0)
    return "--end and --length both say where the session ends: give one of them";
  return std::nullopt;
}

// The explicit choice wins, then the template's own sound, then silence. An empty path stands for
// silence and becomes the empty field of the start message.
SoundChoice ChooseSound(const RenderRequest& r) {
  if (r.audio == kNoAudio) return {"", "no sound track (--audio none): the recording's sound is silent"};
  if (!r.audio.empty()) return {fs::absolute(r.audio).string(), "sound track " + r.audio};
  // The template's own sound starts with its first frame, as the recording does, so it stays in step.
  if (engine::HasAudioStream(r.video))
    return {fs::absolute(r.video).string(), "sound track: the template's own"};
  return {"", "the template has no sound track: the recording's sound is silent"};
}

namespace {

// The request with what it leaves to the template settled: the size (the template's frame, even), the
// frame rate (the template's own) and the recording's length in seconds (for "auto", the template's).
RenderRequest WithTemplateDefaults(RenderRequest r, const TemplateFacts& facts, double& recordedSeconds) {
  if (r.width == 0) {
    const cv::Size screen = TemplateScreenSize(facts, r.maxFrame);
    r.width = screen.width;
    r.height = screen.height;
  }
  if (r.fps == 0) r.fps = facts.fps > 0 ? engine::FrameRate::FromFps(facts.fps).fps() : 30.0;
  recordedSeconds = r.length != 0 ? r.length : facts.seconds();
  return r;
}

}  // namespace

namespace {

// The session's sound as the output sees it: the template's own can be copied as it is.
SoundSource SoundSourceOf(const RenderRequest& r, const SoundChoice& sound,
                          const std::optional<engine::MediaWindow>& window) {
  // Scripted messages name a sound of their own.
  const bool templatesOwn = r.audio.empty() && r.messages.empty() && !sound.path.empty();
  return {sound.path, templatesOwn, window && window->start > 0};
}

// The compositor's fields of the template's faces; may take the session's photo from --map.
void MergeFaceFields(const json& faceFields, json& settings) {
  for (const auto& [field, value] : faceFields["VideoCaptureVizorel"].items())
    settings["VideoCaptureVizorel"][field] = value;
}

// The settings file and the --set fields, then the look, the photo's face and the template's face
// fields: each may override those before it.
template <class Request>
std::optional<std::string> GatherSettings(const Request& r, const json& faceFields, json& settings) {
  if (auto problem = LoadSettings(r.settingsFile, r.sets, settings)) return problem;
  if (auto problem = ApplyLook(r.look, settings)) return problem;
  if (auto problem = ApplyPhotoFace(r.photoFace, settings)) return problem;
  MergeFaceFields(faceFields, settings);
  return std::nullopt;
}

// The recording takes at least one frame a second; a slide show of a template is recorded at a rate
// the user picks.
std::optional<std::string> FrameRateProblem(double fps) {
  if (fps >= 1) return std::nullopt;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.3g", fps);
  return std::string("the template's frame rate is ") + rate +
         " frames per second, below the recording's 1 at least: give --fps (1 to 240)";
}

// Where the recording goes: a file or folder that takes it without overwriting an input, or "-".
OutputCheck CheckRenderOutput(const RenderRequest& r) {
  if (r.output != kStandardOutput) {
    const std::vector<NamedInput> inputs{{"template video", r.video},
                                         {"photo", r.photo},
                                         {"audio track", r.audio},
                                         {"settings file", r.settingsFile},
                                         {"messages file", r.messagesFile}};
    return CheckOutputPath(r.output, inputs, r.overwrite, AskOnTerminal);
  }
  if (isatty(STDOUT_FILENO))
    return {std::nullopt,
            "-o - writes the video to standard output, which is a terminal: pipe it into a program"};
  // A reader that stops early makes the recorder's write fail (EPIPE), so the render ends with a
  // message and a failure rather than being killed without a word.
  std::signal(SIGPIPE, SIG_IGN);
  return {OutputPlan{true, false}, ""};
}

// The bar's count of the frames the file holds, from the recording's first. The session's events
// may come from other threads.
struct RecordingProgress {
  RecordingProgress(bool shown, long long expectedFrames)
      : bar("rendering", shown), expected(expectedFrames) {}

  void Follow(SessionOptions& options, RunLog& log) {
    options.onEvent = [this, &log](const engine::SessionEvent& event) {
      if (event.kind == engine::SessionEventKind::RecordingStarted) recordingFrom = frameNow.load();
      log.Event(event);
    };
    options.onFrame = [this](engine::Engine&, long long frame) {
      frameNow = frame + 1;
      if (recordingFrom >= 0) bar.Update(std::min(frame - recordingFrom + 1, expected), expected);
      return true;
    };
  }

  ProgressBar bar;
  const long long expected;
  std::atomic<long long> frameNow{0}, recordingFrom{-1};
};

// The messages the compositor starts with: those of --messages, or the start parameters of the
// request.
std::vector<HostMessage> SessionMessages(const RenderRequest& r, const SoundChoice& sound) {
  if (!r.messages.empty()) return r.messages;
  return {{"VideoCaptureVizorel", "fromandroidmain", StartParameters(r, sound.path)}};
}

// Where the session writes the recording: the folder named or the output file's; empty for
// standard output, which takes the recording as it is made. Partial files an earlier render left
// there go.
std::string RecordingFolder(const fs::path& outputPath, const OutputPlan& plan) {
  if (outputPath == kStandardOutput) return {};
  std::string folder = (plan.intoFolder ? outputPath : outputPath.parent_path()).string();
  RemoveStalePartialFiles(folder);
  return folder;
}

// A video template's render once its request is complete and checked.
int RecordRender(const RenderRequest& r, const json& faceFields, double recordedSeconds,
                 std::optional<engine::MediaWindow> window, RunLog& log) {
  const OutputCheck output = CheckRenderOutput(r);
  if (!output.plan) return Fail(output.problem, kExitUsage);
  // A .webp from a video is an animated WebP; a .jpg or .png names a picture, which `still` makes.
  if (r.out.format.empty() && engine::IsStillOutput(r.output) && !engine::IsWebPName(r.output))
    return Fail("a video template makes a video; `facereel still` writes one frame of it as a picture",
                kExitUsage);
  // A folder keeps the recording's own name, so only the file named or "-" says the container.
  const bool named = r.output == kStandardOutput || !output.plan->intoFolder;
  const SoundChoice sound = ChooseSound(r);
  const bool soundGiven = !r.audio.empty() && r.audio != kNoAudio && !r.audioByDefault;
  const OutputChoice format =
      ChooseOutputFormat(r.out, named ? r.output : "", SoundSourceOf(r, sound, window), soundGiven);
  if (!format.format) return Fail(format.problem, kExitUsage);
  if (auto problem = CheckTemplateVideo(r.video)) return Fail(*problem, kExitFailure);
  log.Step("template " + DescribeVideo(r.video));
  log.Step("photo " + r.photo);
  SessionOptions options;
  if (auto problem = GatherSettings(r, faceFields, options.settings)) return Fail(*problem, kExitUsage);
  options.settings["VideoCaptureVizorel"]["maxFrame"] = r.maxFrame;
  options.screenShown = false;  // the recording is what is rendered
  options.clockMode = r.realtime ? engine::ClockMode::RealTime : engine::ClockMode::FixedStep;
  options.fps = r.fps;
  const fs::path outputPath =
      r.output == kStandardOutput ? fs::path(kStandardOutput) : fs::absolute(r.output);
  options.outputDirectory = RecordingFolder(outputPath, *output.plan);
  log.Step(HasSound(format.format->container)
               ? sound.note
               : "no sound track: " + ContainerName(format.format->container) + " has none");
  if (!format.format->copyAudioFrom.empty()) log.Step("the template's sound is copied as it is");
  options.messages = SessionMessages(r, sound);
  options.resourcesPath = fs::path(GetFilePath("22.png")).parent_path();
  // One second of preparation, the recording, and a margin for loading and finishing the file.
  options.maxFrames = static_cast<long long>((recordedSeconds + 11) * options.fps);
  RecordingProgress progress(!r.quiet, std::max(1LL, std::llround(recordedSeconds * options.fps)));
  log.SetProgressBar(&progress.bar);
  progress.Follow(options, log);

  const ScopedOutputFormat recordingFormat(*format.format);
  SessionResult result = RunSession(options);
  // The session's own count is an estimate.
  if (result.ok) progress.bar.Update(progress.expected, progress.expected);
  progress.bar.Finish();
  log.SetProgressBar(nullptr);
  return DeliverRecording(result, outputPath, *output.plan, *format.format, log);
}

}  // namespace

int RunRender(const RenderRequest& given) {
  if (!given.video.empty() && engine::IsStillPicture(given.video)) {
    if (!given.output.empty() && !engine::IsStillOutput(given.output))
      return Fail("a still picture as the template makes a picture: -o OUT" +
                      std::string(".jpg, .png or .webp") + " (got '" + given.output + "')",
                  kExitUsage);
    return RunStillTemplate(given);
  }
  RunLog log(given.verbose, given.logFile);
  if (log.problem()) return Fail(*log.problem(), kExitUsage);
  RenderRequest request = given;
  json faceFields = json::object();
  if (auto problem = ApplyFaceOptions(request.faceOptions, request.photo, request.photoFace, faceFields))
    return Fail(*problem, kExitUsage);
  if (auto problem = ValidateRender(request)) return Fail(*problem, kExitUsage);
  const WindowChoice part = ChooseWindow(request.out, ReadTemplateFacts(request.video).seconds());
  if (!part.problem.empty()) return Fail(part.problem, kExitUsage);
  // The engine's readers see only this part of the template, picture and sound alike.
  std::optional<engine::ScopedMediaWindow> window;
  if (part.window) window.emplace(fs::absolute(request.video).string(), *part.window);
  double recordedSeconds = 0;
  const RenderRequest r = WithTemplateDefaults(request, ReadTemplateFacts(request.video), recordedSeconds);
  if (auto problem = CheckFrameSize(r.width, r.height))
    return Fail("the template's size: " + *problem, kExitUsage);
  if (auto problem = FrameRateProblem(r.fps)) return Fail(*problem, kExitUsage);
  return RecordRender(r, faceFields, recordedSeconds, part.window, log);
}

int RunDemo(RenderRequest r) {
  std::vector<std::pair<std::string*, const char*>> assets{{&r.photo, "photo.jpg"}};
  // The demo's song goes with the demo's template; another template keeps its own sound.
  if (r.video.empty()) {
    r.audioByDefault = r.audio.empty();
    assets.insert(assets.end(), {{&r.video, "template.mp4"}, {&r.audio, "song.m4a"}});
  }
  for (auto& [field, name] : assets) {
    if (!field->empty()) continue;
    *field = GetFilePath(std::string("demo/") + name);
    if (field->empty())
      return Fail(std::string("the demo asset ") + name + " is missing: run scripts/setup first", kExitUsage);
  }
  if (r.output.empty()) r.output = "facereel-demo.mp4";
  return RunRender(r);
}

namespace {

// The preview's own template and photo in place of the demo's, until `assets` goes.
std::optional<std::string> SetPreviewAssets(const PreviewRequest& p, AssetOverrides& assets) {
  if (!p.video.empty()) {
    if (!ReadableFile(p.video)) return "the template video '" + p.video + "' is not a readable file";
    assets.Set("3.mp4", fs::absolute(p.video).string());
  }
  if (!p.photo.empty()) {
    if (!ReadableFile(p.photo)) return "the photo '" + p.photo + "' is not a readable file";
    assets.Set("mask.jpg", fs::absolute(p.photo).string());
  }
  return std::nullopt;
}

// The frames asked for against the template's: a preview shows the template once, and more frames
// than it has would repeat it without end.
std::optional<std::string> PreviewFramesProblem(const PreviewRequest& p, long long templateFrames) {
  if (p.frames < 0) return "--frames takes a positive number of frames";
  if (templateFrames > 0 && p.frames > templateFrames)
    return "--frames takes 1 to " + std::to_string(templateFrames) + ", the template's frames (got " +
           std::to_string(p.frames) + ")";
  const long long frames = p.frames == 0 ? templateFrames : p.frames;
  for (long long pick : p.pick)
    if (pick < 0 || pick >= frames)
      return "--pick " + std::to_string(pick) + " is not one of the frames previewed (0 to " +
             std::to_string(frames - 1) + ")";
  return std::nullopt;
}

// Writes the screens picked (all without --pick) into --frames-out as PNG, and takes them all back
// when one cannot be written or the preview fails: a preview cut short leaves no partial set behind.
class PreviewFrameWriter {
 public:
  explicit PreviewFrameWriter(const PreviewRequest& p) : p_(p) {}

  // For SessionOptions::onFrame; false stops the session.
  bool Write(engine::Engine& engine, long long frame) {
    const bool wanted = p_.pick.empty() || std::find(p_.pick.begin(), p_.pick.end(), frame) != p_.pick.end();
    if (p_.framesOut.empty() || !wanted || engine.screen().image().empty()) return true;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05lld.png", frame);
    const fs::path file = fs::path(p_.framesOut) / name;
    errno = 0;
    if (!engine::WritePng(file, engine.screen().image())) {
      problem = "cannot write " + file.string() + (errno ? std::string(": ") + std::strerror(errno) : "");
      return false;
    }
    written_.push_back(file);
    return true;
  }
  void RemoveWritten() const {
    for (const fs::path& file : written_) RemoveIfPresent(file.string());
  }
  size_t count() const { return written_.size(); }

  std::optional<std::string> problem;

 private:
  const PreviewRequest& p_;
  std::vector<fs::path> written_;
};

// A picture is shown at its own size, as render composes it.
void ShowStillAtItsSize(const std::string& picture, json& settings) {
  const TemplateFacts facts = ReadTemplateFacts(picture);
  settings["VideoCaptureVizorel"]["maxFrame"] = std::max({1920, facts.width, facts.height});
  settings["VideoCaptureVizorel"]["screenFitsTemplate"] = true;
}

}  // namespace

int RunPreview(const PreviewRequest& given) {
  RunLog log(given.verbose, given.logFile);
  if (log.problem()) return Fail(*log.problem(), kExitUsage);
  PreviewRequest p = given;
  json faceFields = json::object();
  if (auto problem = ApplyFaceOptions(p.faceOptions, p.photo, p.photoFace, faceFields))
    return Fail(*problem, kExitUsage);
  AssetOverrides assets;  // the template and photo of this preview, until it returns
  if (auto problem = SetPreviewAssets(p, assets)) return Fail(*problem, kExitUsage);
  const std::string video = GetFilePath("3.mp4");
  if (video.empty())
    return Fail("no template video: give --video or run scripts/setup for the demo", kExitUsage);
  const bool still = engine::IsStillPicture(video);
  if (!still)
    if (auto problem = CheckTemplateVideo(video)) return Fail(*problem, kExitFailure);
  log.Step("template " + DescribeVideo(video));
  if (!p.framesOut.empty() && !WritableDirectory(p.framesOut))
    return Fail("the frames folder '" + p.framesOut + "' does not exist or is not writable", kExitUsage);
  const long long templateFrames = ReadTemplateFacts(video).frames;
  if (auto problem = PreviewFramesProblem(p, templateFrames)) return Fail(*problem, kExitUsage);
  SessionOptions options;
  if (auto problem = GatherSettings(p, faceFields, options.settings)) return Fail(*problem, kExitUsage);
  if (still) ShowStillAtItsSize(video, options.settings);
  options.platform = engine::RuntimePlatform::Desktop;
  options.clockMode = p.realtime ? engine::ClockMode::RealTime : engine::ClockMode::FixedStep;
  // The template's size, as render records it.
  options.screenSize = TemplateScreenSize(ReadTemplateFacts(video), RenderRequest{}.maxFrame);
  options.faceRequired = false;
  options.resourcesPath = fs::path(GetFilePath("22.png")).parent_path();
  options.maxFrames = p.frames == 0 ? templateFrames : p.frames;
  PreviewFrameWriter frames(p);
  options.onEvent = [&log](const engine::SessionEvent& event) { log.Event(event); };
  options.onFrame = [&frames](engine::Engine& engine, long long frame) {
    return frames.Write(engine, frame);
  };
  SessionResult result = RunSession(options);
  if (frames.problem || !result.ok) {
    frames.RemoveWritten();
    return frames.problem ? Fail(*frames.problem, kExitFailure) : Fail(result.error, result.exitStatus);
  }
  std::cerr << "facereel: previewed " << result.frames << " frames";
  if (!p.framesOut.empty()) std::cerr << ", wrote " << frames.count() << " to " << p.framesOut;
  std::cerr << "\n";
  return kExitOk;
}

}  // namespace facereel
