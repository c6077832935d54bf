/*
 * Composes pictures by running desktop engine sessions and reading their state after each frame.
 * RunStill and RunStillTemplate check the request, choose a range of template frames and hand it
 * to ComposeAndWrite, which builds the settings, runs the session and writes the last screen.
 * RunFaces shares RunDesktopFrames with them but collects the compositor's people instead of the
 * screen. The checks of paths and options come before the session, so a bad request fails before a
 * frame is composed.
 */
#include "app/still_commands.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include "app/command_support.h"
#include "app/contact_sheet.h"
#include "app/look.h"
#include "app/template_facts.h"
#include "app/video_check.h"
#include "bridge/asset_resolver.h"
#include "compositor/template_reader.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/media/still_picture.h"
#include "engine/media/still_writer.h"
#include "engine/scene/engine.h"
#include "recording/mp4_output/frame_size_limits.h"

namespace facereel {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A desktop session over frames of the template, the screen of every frame handed to `each`.
struct DesktopFrames {
  std::string video, photo;  // photo empty: the demo photo
  json settings = json::object();
  double fps = 30;
  long long frames = 0;
  bool faceRequired = true;
};

// The callback runs inside RunSession while the engine exists, so whatever it wants to keep must
// be copied out. A frame on which an event ends the session does not reach it.
SessionResult RunDesktopFrames(const DesktopFrames& job, RunLog& log,
                               const std::function<void(engine::Engine&, long long)>& each) {
  AssetOverrides assets;  // the template and photo of this session, until it returns
  assets.Set("3.mp4", fs::absolute(job.video).string());
  if (!job.photo.empty()) assets.Set("mask.jpg", fs::absolute(job.photo).string());
  SessionOptions options;
  options.settings = job.settings;
  // On this platform reaching maxFrames is a normal end; a hosted session that got there without a
  // recording would be reported as a watchdog failure.
  options.platform = engine::RuntimePlatform::Desktop;
  options.clockMode = engine::ClockMode::FixedStep;
  options.fps = job.fps;
  options.faceRequired = job.faceRequired;
  options.resourcesPath = fs::path(GetFilePath("22.png")).parent_path();
  options.maxFrames = job.frames;
  options.onEvent = [&log](const engine::SessionEvent& event) { log.Event(event); };
  options.onFrame = [&](engine::Engine& engine, long long frame) {
    each(engine, frame);
    return true;
  };
  return RunSession(options);
}

// The settings of a render request, with its face choices; may set r.photo from --map.
std::optional<std::string> RequestSettings(RenderRequest& r, json& settings) {
  // The first problem stops the chain. ApplyPhotoFace comes last because ApplyFaceOptions is
  // handed r.photoFace too and may change it.
  if (auto problem = LoadSettings(r.settingsFile, r.sets, settings)) return problem;
  if (auto problem = ApplyLook(r.look, settings)) return problem;
  if (auto problem = ApplyFaceOptions(r.faceOptions, r.photo, r.photoFace, settings)) return problem;
  if (auto problem = ApplyPhotoFace(r.photoFace, settings)) return problem;
  return std::nullopt;
}

// The file type is checked before CheckOutputPath, so the user is not asked on the terminal about
// a name that would be refused anyway.
std::optional<std::string> CheckPictureOutput(const RenderRequest& r, const std::vector<NamedInput>& inputs) {
  if (r.output.empty()) return "no output given (-o OUT.png, .jpg or .webp)";
  if (!engine::IsStillOutput(r.output))
    return "a picture is written as " + std::string(engine::kStillOutputNames) + " (got '" + r.output + "')";
  const OutputCheck output = CheckOutputPath(r.output, inputs, r.overwrite, AskOnTerminal);
  if (!output.plan) return output.problem;
  if (output.plan->intoFolder) return "-o names a folder; give the picture's file name";
  return std::nullopt;
}

// Composes template frames [first, first + count) at the template's own size and writes the last.
int ComposeAndWrite(RenderRequest r, long long first, long long count, double fps, RunLog& log) {
  DesktopFrames job{r.video, r.photo};
  if (auto problem = RequestSettings(r, job.settings)) return Fail(*problem, kExitUsage);
  // Taken again after RequestSettings, which may have filled in a photo from --map; the one copied
  // into the job above could still be empty.
  job.photo = r.photo;
  // These fields are written after the settings file, --set and the look were applied, so they win
  // over the same keys given there.
  auto& fields = job.settings["VideoCaptureVizorel"];
  fields["maxFrame"] = r.maxFrame;
  fields["screenFitsTemplate"] = true;
  if (r.width > 0) {
    // As render sizes its recording: odd sizes rounded down to even.
    fields["screenWidth"] = std::max(2, r.width & ~1);
    // Clearing the lowest bit turns 721 into 720; it would turn 1 into 0, which the max raises to
    // 2.
    fields["screenHeight"] = std::max(2, r.height & ~1);
  }
  // The mode, as the start message sets it.
  fields["extendForehead"] = r.mode == "0";
  // CheckInputs lets only modes 0 and 1 through, so exactly one of the two mode fields is true.
  fields["enableColorCorrection"] = r.mode == "1";
  // The template starts at `first`, but the session numbers its own frames from 0. The wanted
  // picture is therefore session frame count - 1, not first + count - 1.
  fields["startFrame"] = static_cast<int>(first);
  job.fps = fps;
  job.frames = count;
  cv::Mat picture;
  const SessionResult result = RunDesktopFrames(job, log, [&](engine::Engine& engine, long long frame) {
    // A plain cv::Mat copy would share its pixels with the engine's screen; the clone stays valid
    // when RunSession destroys the engine.
    if (frame == count - 1) picture = engine.screen().image().clone();
  });
  for (const auto& notice : result.notices) std::cerr << "facereel: warning: " << notice << "\n";
  if (!result.ok) return Fail(result.error, result.exitStatus);
  if (auto problem = engine::WriteStill(r.output, picture)) return Fail(*problem, kExitFailure);
  log.Step("wrote " + r.output + ": " + std::to_string(picture.cols) + "x" + std::to_string(picture.rows));
  std::cout << fs::absolute(r.output).string() << std::endl;
  return kExitOk;
}

// The inputs are listed for CheckOutputPath to compare the output with. Entries the user left out
// stay in the list as empty paths.
std::vector<NamedInput> InputsOf(const RenderRequest& r) {
  std::vector<NamedInput> inputs{
      {"template", r.video}, {"photo", r.photo}, {"settings file", r.settingsFile}};
  // For "2=anna.jpg" the '=' is at 1, so the path starts at 2. Without '=' npos + 1 wraps to 0 and
  // the whole text is taken as the path.
  for (const std::string& map : r.faceOptions.maps)
    inputs.push_back({"mapped photo", map.substr(map.find('=') + 1)});
  return inputs;
}

std::optional<std::string> CheckInputs(const RenderRequest& r) {
  if (r.video.empty()) return "no template given (-t)";
  if (r.mode != "0" && r.mode != "1") return "--mode takes 0 or 1, got '" + r.mode + "'";
  // 0 x 0 means that no size was given; if just one side is 0, the pair is still checked.
  if (r.width != 0 || r.height != 0)
    if (auto problem = CheckFrameSize(r.width, r.height)) return "--size: " + *problem;
  if (!ReadableFile(r.video)) return "the template '" + r.video + "' is not a readable file";
  // A missing photo is accepted when there are maps, since RequestSettings can take the photo from
  // them later.
  if (r.photo.empty() && r.faceOptions.maps.empty()) return "no photo given (-s FACE.jpg, or --map N=photo)";
  if (!r.photo.empty() && !ReadableFile(r.photo)) return "the photo '" + r.photo + "' is not a readable file";
  return std::nullopt;
}

}  // namespace

int RunStillTemplate(const RenderRequest& request) {
  RunLog log(request.verbose, request.logFile);
  if (log.problem()) return Fail(*log.problem(), kExitUsage);
  if (auto problem = CheckInputs(request)) return Fail(*problem, kExitUsage);
  if (auto problem = CheckPictureOutput(request, InputsOf(request))) return Fail(*problem, kExitUsage);
  const TemplateFacts facts = ReadTemplateFacts(request.video);
  if (facts.width <= 0) return Fail("the template picture cannot be decoded: " + request.video, kExitFailure);
  log.Step("template picture " + request.video + ": " + std::to_string(facts.width) + "x" +
           std::to_string(facts.height));
  // A copy, because maxFrame is raised to the picture's longer side: a limit of 1280 with a
  // 4000x3000 picture becomes 4000.
  RenderRequest r = request;
  // A picture is composed at its own size.
  r.maxFrame = std::max({r.maxFrame, facts.width, facts.height});
  // The tracker and the filters settle on the frames before the last.
  return ComposeAndWrite(r, 0, kStillFrames, facts.fps, log);
}

int RunStill(const StillRequest& request) {
  const RenderRequest& r = request.render;
  RunLog log(r.verbose, r.logFile);
  if (log.problem()) return Fail(*log.problem(), kExitUsage);
  if (auto problem = CheckInputs(r)) return Fail(*problem, kExitUsage);
  // Still pictures leave here, before --at and --frame are looked at, so neither has an effect on
  // them.
  if (engine::IsStillPicture(r.video)) return RunStillTemplate(r);
  if (request.at && request.frame) return Fail("give --at or --frame, not both", kExitUsage);
  if (auto problem = CheckPictureOutput(r, InputsOf(r))) return Fail(*problem, kExitUsage);
  if (auto problem = CheckTemplateVideo(r.video)) return Fail(*problem, kExitFailure);
  const TemplateFacts facts = ReadTemplateFacts(r.video);
  const double fps = facts.fps > 0 ? facts.fps : 30;
  // The small addition makes up for rounding: 0.29 s at 100 fps multiplies to just under 29, which
  // floor alone would turn into frame 28. With neither option given the result is frame 0.
  const long long frame = request.frame
                              ? *request.frame
                              : static_cast<long long>(std::floor(request.at.value_or(0) * fps + 1e-6));
  // The upper bound applies only when the frame count is known, that is above 0; with 100 frames
  // the last valid number is 99.
  if (frame < 0 || (facts.frames > 0 && frame >= facts.frames))
    return Fail("the template has frames 0 to " + std::to_string(facts.frames - 1) + " (" +
                    std::to_string(facts.seconds()) + " s); frame " + std::to_string(frame) + " is not one",
                kExitUsage);
  log.Step("template " + DescribeVideo(r.video) + ", frame " + std::to_string(frame));
  // Frame 25 starts at 15 and composes 11 frames; frame 3 has fewer before it, so it starts at 0
  // and composes 4.
  const long long first = std::max(0LL, frame - kSettleFrames);
  return ComposeAndWrite(r, first, frame - first + 1, fps, log);
}

int RunFaces(const FacesRequest& request) {
  RunLog log(request.verbose, request.logFile);
  if (log.problem()) return Fail(*log.problem(), kExitUsage);
  const std::string video = request.video.empty() ? GetFilePath("3.mp4") : request.video;
  if (video.empty()) return Fail("no template: give -t or run scripts/setup for the demo", kExitUsage);
  if (!ReadableFile(video)) return Fail("the template '" + video + "' is not a readable file", kExitUsage);
  const bool still = engine::IsStillPicture(video);
  if (!still)
    if (auto problem = CheckTemplateVideo(video)) return Fail(*problem, kExitFailure);
  // The sheet's type and folder are checked now, because the session runs through the whole
  // template and its work would be lost if the sheet failed at the end.
  if (!request.sheet.empty()) {
    if (!engine::IsStillOutput(request.sheet))
      return Fail("the contact sheet is written as " + std::string(engine::kStillOutputNames), kExitUsage);
    std::error_code ec;
    // A bare name such as sheet.png has an empty parent path; made absolute first, it yields the
    // current folder.
    const fs::path folder = fs::absolute(request.sheet).parent_path();
    if (!WritableDirectory(folder))
      return Fail("the folder of '" + request.sheet + "' is not writable", kExitUsage);
  }
  const TemplateFacts facts = ReadTemplateFacts(video);
  // The job's photo stays empty, so the session uses the demo photo; the "-" below goes to
  // ApplyFaceOptions only.
  DesktopFrames job{video, ""};
  if (auto problem = LoadSettings(request.settingsFile, request.sets, job.settings))
    return Fail(*problem, kExitUsage);
  if (auto problem = ApplyLook(request.look, job.settings)) return Fail(*problem, kExitUsage);
  std::string photo = "-";  // no photo is needed: the faces are only numbered
  std::optional<int> photoFace;
  if (auto problem = ApplyFaceOptions(request.faceOptions, photo, photoFace, job.settings))
    return Fail(*problem, kExitUsage);
  if (still) job.settings["VideoCaptureVizorel"]["maxFrame"] = std::max(facts.width, facts.height);
  job.fps = facts.fps > 0 ? facts.fps : 30;
  job.frames = facts.frames;
  // Events are then judged by verdictWithoutFace, so the demo photo's face does not decide whether
  // the template can be searched.
  job.faceRequired = false;
  std::vector<Person> people;
  const SessionResult result = RunDesktopFrames(job, log, [&](engine::Engine&, long long) {
    // The list is copied on each frame because the compositor goes away with the engine; the last
    // copy covers the most frames. The pointer is null while no compositor exists.
    if (const VideoCaptureVizorel* compositor = VideoCaptureVizorel::_instace)
      people = compositor->people().people();
  });
  if (!result.ok) return Fail(result.error, result.exitStatus);
  for (const Person& person : people)
    std::cout << "face " << person.number << ": frames " << person.firstFrame << " to " << person.lastFrame
              << ", up to " << person.largestWidth << " pixels wide\n";
  if (people.empty()) std::cout << "no face found\n";
  if (!request.sheet.empty()) {
    if (auto problem = engine::WriteStill(request.sheet, MakeContactSheet(people)))
      return Fail(*problem, kExitFailure);
    // Goes to stderr, so that stdout carries only the list of faces.
    std::cerr << "facereel: contact sheet " << request.sheet << "\n";
  }
  return kExitOk;
}

}  // namespace facereel
