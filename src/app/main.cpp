// facereel: puts the face from a photo onto every face of a template video and records the result,
// with its sound track, as an MP4.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "app/commands.h"
#include "app/host_messages.h"
#include "app/interrupt.h"
#include "app/live_command.h"
#include "app/serve_command.h"
#include "app/still_commands.h"
#include "app/studio.h"
#include "app/unknown_arguments.h"
#include "app/version.h"
#include "app/worker_command.h"
#include "engine/core/library_log.h"
#include "engine/core/text_fields.h"
#include "engine/core/thread_budget.h"

namespace {

struct Size {
  int width = 0, height = 0;
};

// Splits at the first 'x', so "1280x720" gives 1280 and 720, while "1280x720x2" leaves "720x2" for
// the height and is refused. A missing 'x', a side that is no whole number and a side of zero all
// give nullopt.
std::optional<Size> ParseSize(const std::string& text) {
  // Digits only on both sides: "+320x240" or " 320x240" are typing slips, not sizes.
  const size_t x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  const std::optional<int> w = facereel::engine::ParseWholeNumber(std::string_view(text).substr(0, x));
  const std::optional<int> h = facereel::engine::ParseWholeNumber(std::string_view(text).substr(x + 1));
  if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  return Size{*w, *h};
}

// The size typed (WxH, or nothing for the default) into a request's width and height; false, with the
// message written, when it is no size.
template <class Request>
bool TakeSize(const std::string& text, Request& r) {
  // Width and height stay as the request initialised them, which is how the default size reaches
  // the command.
  if (text.empty()) return true;
  const std::optional<Size> size = ParseSize(text);
  if (!size) {
    std::cerr << "facereel: error: the size must be two positive integers, WxH (got '" << text << "')\n";
    return false;
  }
  r.width = size->width;
  r.height = size->height;
  return true;
}

// CLI11 checks: the message when the value typed is out of range, empty when it is fine. 0 is what
// the requests take for "the default", so it must not slip through as a value typed.
std::string LengthInRange(const std::string& text) {
  if (text == "auto") return {};
  const std::optional<int> seconds = facereel::engine::ParseWholeNumber(text);
  if (seconds && *seconds >= facereel::kMinLength && *seconds <= facereel::kMaxLength) return {};
  return "the length must be auto or a whole number of seconds from " + std::to_string(facereel::kMinLength) +
         " to " + std::to_string(facereel::kMaxLength) + " (got " + text + ")";
}

std::string FrameRateInRange(const std::string& text) {
  char* end = nullptr;
  const double fps = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "25fps" leaves end at the 'f' and is
  // refused. An empty text would pass the end test, hence its own check. "nan" parses as a number
  // but fails both range comparisons.
  if (!text.empty() && *end == '\0' && fps >= facereel::kMinFps && fps <= facereel::kMaxFps) return {};
  return "the frame rate must be between 1 and 240 frames per second (got " + text + ")";
}

// An option that takes one value, given more than once ("-t a -t b"): CLI11 says only "At Most 1
// required but received 2".
std::optional<std::string> RepeatedOptionMessage(const CLI::App& app) {
  // Without a filter, get_subcommands() returns the commands found on the command line, not all
  // those registered.
  for (const CLI::App* command : app.get_subcommands())
    for (const CLI::Option* option : command->get_options())
      if (option->get_items_expected_max() == 1 && option->count() > 1) {
        // By its last long name, the one the help and the other messages use ("--video" for -t).
        const auto& names = option->get_lnames();
        // get_lnames() holds the names without their dashes, so the dashes are put back; for
        // "-t,--target,--video" the message says "--video".
        const std::string name = names.empty() ? option->get_name() : "--" + names.back();
        return name + " takes one value but was given " + std::to_string(option->count()) + " times";
      }
  return std::nullopt;
}

constexpr const char* kPhotoFaceHelp =
    "which face of the photo to use, counted largest first (default: 1, the largest)";

// The output options as ffmpeg users know them; -ss and -to are turned into --start and --end first.
void AddOutputOptions(CLI::App& cmd, facereel::OutputRequest& out) {
  // No validator is attached to these options, so parsing checks no more than that a value
  // converts to its field's type.
  cmd.add_option("--format", out.format,
                 "container: mp4, mov, mkv, webm, gif or webp (default: from -o's extension)");
  cmd.add_option("--codec", out.codec, "video codec: h264, hevc, vp9 or av1 (default: h264, vp9 in WebM)");
  cmd.add_option("--crf", out.crf,
                 "constant quality on the codec's scale (default: 23 for h264, 28 hevc, 31 vp9, 35 av1)");
  cmd.add_option("--bitrate", out.bitRate, "video bit rate instead of --crf, e.g. 2500k or 5M");
  cmd.add_option("--preset", out.preset,
                 "the encoder's preset (default: superfast for h264 and hevc, realtime vp9, 10 av1)");
  cmd.add_option("--start", out.start,
                 "start at this time of the template: seconds or hh:mm:ss.ms (also -ss)");
  cmd.add_option("--end", out.end, "end at this time of the template: seconds or hh:mm:ss.ms (also -to)");
  cmd.add_option("--audio-codec", out.audioCodec,
                 "copy, aac or opus (default: copy the template's sound when it can)");
  cmd.add_option("--audio-bitrate", out.audioBitRate, "sound bit rate when it is encoded, e.g. 128k");
}

// ffmpeg's two-letter single-dash names, which CLI11 does not take as option names.
std::vector<std::string> WithLongTimeNames(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 because CLI11's vector form of parse expects the arguments without the program's
  // name.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Left as they are, CLI11 would read these as a one-letter option with its value attached:
    // "-ss" as -s with the value "s", which is the photo, and "-to" as -t with the value "o",
    // which is the template. Only an argument that matches exactly is replaced.
    args.push_back(arg == "-ss" ? "--start" : arg == "-to" ? "--end" : arg);
  }
  std::reverse(args.begin(), args.end());  // CLI11 takes a vector last word first
  return args;
}

// Shared by render, demo and still. Only demo passes inputsRequired as false, which leaves the
// template and the output optional and changes the help for --audio. CLI11 keeps references to the
// fields of `r` and to `size`, so both must outlive the parse. `size` receives the raw text, which
// TakeSize turns into numbers afterwards.
void AddRenderOptions(CLI::App& cmd, facereel::RenderRequest& r, std::string& size, bool inputsRequired) {
  auto* video =
      cmd.add_option("-t,--target,--video", r.video,
                     "template video (any format FFmpeg reads; its size, rate and length are the defaults)");
  auto* photo = cmd.add_option("-s,--source,--photo", r.photo, "photo of the face to put into the video");
  cmd.add_option("--audio", r.audio,
                 std::string("sound track (any format FFmpeg reads), or 'none' for silence; default: ") +
                     (inputsRequired ? "the template's own" : "the demo's song"));
  auto* output = cmd.add_option("-o,--output", r.output, "output MP4 file, or a folder to leave it in");
  // The photo may come from --map instead.
  (void)photo;
  if (inputsRequired) {
    video->required();
    output->required();
  }
  cmd.add_option("--length", r.length,
                 "length of the video: auto (the whole template once) or whole seconds (2 to 3600)")
      // One step: CLI11 runs transforms before checks, so a check after "auto" became 0 would refuse it.
      ->transform(CLI::Validator(
          [](std::string& text) {
            // The function may rewrite the text and returns an error, or an empty string when the
            // value is fine. "auto" becomes "0", which then converts to a number like any other
            // value. "12.5" is no whole number, so it comes back with the range message and the
            // text unchanged.
            if (text != "auto") return LengthInRange(text);
            text = "0";
            return std::string();
          },
          "auto|2..3600"))
      ->default_str("auto");
  cmd.add_option("--fps", r.fps, "frame rate of the session and the MP4 (default: the template's own)")
      ->check(FrameRateInRange);
  cmd.add_option("--max-frame", r.maxFrame, "scale larger template frames down to this long side")
      ->capture_default_str();
  cmd.add_option("--photo-face", r.photoFace, kPhotoFaceHelp);
  cmd.add_option("--mode", r.mode, "0: forehead extension, no colour correction; 1: the reverse")
      ->capture_default_str();
  cmd.add_option("--size", size,
                 "screen and recording size WxH (default: the template's own; H.264 level 5.2: up to "
                 "4096x2304 or 2304x4096)");
  cmd.add_flag("--realtime", r.realtime, "run at wall-clock pace instead of as fast as possible");
  cmd.add_flag("-q,--quiet", r.quiet, "no progress bar");
  cmd.add_flag("-v,--verbose", r.verbose, "print facereel's steps with their times");
  cmd.add_option("--look", r.look,
                 "natural: skin matched, edges faded, faces checked; plain: as the scene gives")
      ->capture_default_str();
  cmd.add_option("--log", r.logFile, "write the full log (the system's and FFmpeg's) to this file");
  cmd.add_option("--set", r.sets, "set a scene field, e.g. --set enableNoiseFilter=false");
  // CLI11 reads the environment variable only when the option was not typed, so --settings on the
  // command line wins.
  cmd.add_option("--settings", r.settingsFile, "scene settings file (JSON)")->envname("FACEREEL_SETTINGS");
  auto* yes = cmd.add_flag_callback(
      "-y", [&r] { r.overwrite = facereel::Overwrite::Always; }, "replace an existing output file");
  auto* no = cmd.add_flag_callback(
      "-n", [&r] { r.overwrite = facereel::Overwrite::Never; },
      "never replace an existing output file (default: ask on a terminal, refuse otherwise)");
  // Both flags write r.overwrite, so given together the result would hang on the order of their
  // callbacks; CLI11 refuses the pair instead. With neither, the field keeps its initial value.
  yes->excludes(no);
  cmd.add_option("--message", r.messageTexts, "send [Object.]method=argument instead of the start message");
  AddOutputOptions(cmd, r.out);
  cmd.add_option("--messages-file", r.messagesFile, "file with one [Object.]method=argument per line");
  facereel::AddFaceOptions(cmd, r.faceOptions);
}

// The scripted messages of a render, from --message and --messages-file; the problem in one line.
std::optional<std::string> CollectMessages(facereel::RenderRequest& r) {
  // Works on a copy, so r.messageTexts keeps just what --message gave. Messages from the file are
  // added after the typed ones, whatever the order of the two options on the command line.
  std::vector<std::string> texts = r.messageTexts;
  if (!r.messagesFile.empty())
    if (auto problem = facereel::ReadMessagesFile(r.messagesFile, texts)) return problem;
  return facereel::ParseHostMessages(texts, r.messages);
}

// Binds the options straight to the fields of `r` and returns the command, which stays owned by
// `app`. The caller keeps the pointer to ask after parsing whether this command was the one named.
CLI::App* AddLiveCommand(CLI::App& app, facereel::LiveRequest& r) {
  auto* cmd = app.add_subcommand("live", "record the live scene from a camera, headless");
  cmd->add_option("--camera", r.camera, "camera: a V4L2 device number, or a video file played as a camera")
      ->required();
  // Required here, unlike in render, because this command has no --map that could supply a photo.
  cmd->add_option("-s,--source,--photo", r.photo, "photo of the face to put on the camera's faces")
      ->required();
  cmd->add_option("--photo-face", r.photoFace, kPhotoFaceHelp);
  cmd->add_option("--microphone", r.microphone, "default, a capture device's name, an audio file, or none")
      ->capture_default_str();
  // A list option: "--press 20 1" fills presses with 20 and 1. RunLive sorts the times and refuses
  // any outside 0 to 3600, so neither order nor range is checked here.
  cmd->add_option("--press", r.presses, "press the record button at these session seconds (default: 1)");
  cmd->add_option("-o,--output", r.output, "output MP4 file, or a folder to leave it in")->required();
  cmd->add_flag("-q,--quiet", r.quiet, "no progress bar");
  cmd->add_flag("-v,--verbose", r.verbose, "print facereel's steps with their times");
  cmd->add_option("--log", r.logFile, "write the full log (the system's and FFmpeg's) to this file");
  cmd->add_option("--set", r.sets, "set a scene field, e.g. --set recordMicrophone=false");
  cmd->add_option("--settings", r.settingsFile, "scene settings file (JSON)")->envname("FACEREEL_SETTINGS");
  auto* yes = cmd->add_flag_callback(
      "-y", [&r] { r.overwrite = facereel::Overwrite::Always; }, "replace an existing output file");
  auto* no = cmd->add_flag_callback(
      "-n", [&r] { r.overwrite = facereel::Overwrite::Never; }, "never replace an existing output file");
  yes->excludes(no);
  return cmd;
}

CLI::App* AddStudioCommand(CLI::App& app, facereel::StudioRequest& r, std::string& size) {
  auto* cmd =
      app.add_subcommand("studio", "open the studio window: menu, compositor, controls and recording");
  cmd->add_option("-t,--target,--video", r.video, "template video (default: the demo template)");
  cmd->add_option("-s,--source,--photo", r.photo,
                  "photo of the face to put into the video (default: the demo photo)");
  cmd->add_option("--audio", r.audio,
                  "sound track (default: the template's own, the demo song with the demo template)");
  cmd->add_option("--look", r.look, "natural or plain (see render)")->capture_default_str();
  cmd->add_option("--size", size, "recording size WxH (default: the template's own, as render)");
  cmd->add_option("--settings", r.settingsFile, "scene settings file (JSON)")->envname("FACEREEL_SETTINGS");
  cmd->add_option("--set", r.sets, "set a scene field, e.g. --set displayFaceRects=true");
  cmd->add_option("--length", r.length, "length of a recorded video in whole seconds")->capture_default_str();
  cmd->add_option("--output-dir", r.outputDir, "folder for recordings and screenshots")
      ->capture_default_str();
  cmd->add_flag("-v,--verbose", r.verbose, "print facereel's steps with their times");
  cmd->add_option("--log", r.logFile, "write the full log (the system's and FFmpeg's) to this file");
  cmd->add_option("--exit-after", r.exitAfter, "close the window after this many seconds (scripted runs)");
  cmd->add_option("--scene", r.startScene, "open on this scene instead of the menu (scripted runs)");
  // Shorthand for --scene with the live scene's name; both options write startScene.
  cmd->add_flag_callback(
      "--live", [&r] { r.startScene = "WebCamTextureVizorel"; }, "open on the live scene (with --camera)");
  cmd->add_option("--camera", r.camera, "live scene's camera: a V4L2 device number, or a video file");
  cmd->add_option("--microphone", r.microphone,
                  "live scene's microphone: default, a device's name, a file, none")
      ->capture_default_str();
  facereel::AddFaceOptions(*cmd, r.faceOptions);
  return cmd;
}

CLI::App* AddServeCommand(CLI::App& app, facereel::ServeRequest& r) {
  auto* cmd = app.add_subcommand("serve", "serve the web page and the HTTP API that render sessions as jobs");
  cmd->add_option("--listen", r.listen,
                  "HOST:PORT to listen on (any address but loopback needs --token-file)")
      ->capture_default_str();
  cmd->add_option("--data,--store", r.dataDir,
                  "folder for the job store (jobs.sqlite3), uploads and results; with --queue, the store "
                  "every worker's host mounts at the same path")
      ->capture_default_str();
  cmd->add_option("--queue", r.queue,
                  "redis://HOST:PORT[/DB]: keep the jobs on Redis, for `facereel worker` on any machine");
  cmd->add_option("--templates", r.templatesDir, "folder of template videos to offer (default: the demo's)");
  // The range includes both ends, so 0 passes here with or without --queue: a check on one option
  // cannot see another.
  cmd->add_option("--workers", r.workers,
                  "renders at once (default: what this machine's cores render fastest; 0 with --queue: "
                  "none, workers elsewhere render)")
      ->check(CLI::Range(0, 256));
  // Takes a path rather than the secret itself, which on the command line would show in the
  // process list.
  cmd->add_option("--token-file", r.tokenFile,
                  "file holding the secret every API call must send as a bearer token");
  cmd->add_option("--max-upload", r.maxUpload, "largest request accepted, e.g. 200M")->capture_default_str();
  cmd->add_option("--max-queued", r.maxQueued, "jobs that may wait; more are refused with 429")
      ->capture_default_str();
  return cmd;
}

CLI::App* AddWorkerCommand(CLI::App& app, facereel::WorkerRequest& r) {
  auto* cmd = app.add_subcommand("worker", "render the jobs of a Redis queue that facereel serve fills");
  cmd->add_option("--queue", r.queue, "redis://HOST:PORT[/DB]")->required();
  cmd->add_option("--store", r.storeDir, "the store folder, mounted at the same path on every host")
      ->required();
  cmd->add_option("--templates", r.templatesDir,
                  "folder of the template videos serve offers (default: the demo's)");
  // Starts at 1 where serve's --workers allows 0, since a worker process exists only to render.
  cmd->add_option("--jobs", r.jobs, "renders at once (default: what this machine's cores render fastest)")
      ->check(CLI::Range(1, 256));
  cmd->add_option("--claim-after", r.claimAfter,
                  "seconds without a heartbeat after which another worker takes a job over")
      ->capture_default_str()
      ->check(CLI::Range(1.0, 86400.0));
  cmd->add_option("--max-attempts", r.maxAttempts, "renders of a job before it fails")
      ->capture_default_str()
      ->check(CLI::Range(1, 100));
  cmd->add_option("--name", r.name, "this worker's name in the queue (default: HOST-PID)");
  cmd->add_option("--stand-in-render", r.standInRender,
                  "test mode: render nothing, take this many seconds a job and write a stand-in result")
      ->check(CLI::Range(0.0, 3600.0));
  return cmd;
}

// Every command's request, filled in by parsing, and the command that names it.
struct CommandLine {
  // render and demo register the same set of options, so each needs a request of its own to bind
  // them to. AddCommands hands CLI11 references to these fields, so the struct must not be moved
  // or copied in place of the original between AddCommands and the end of parsing.
  facereel::RenderRequest render, demo;
  // Sizes as typed, empty when --size was not given; they are parsed only once the command to run
  // is known.
  std::string renderSize, demoSize;
  facereel::PreviewRequest preview;
  facereel::StillRequest still;
  std::string stillSize;
  facereel::FacesRequest faces;
  facereel::LiveRequest live;
  facereel::StudioRequest studio;
  std::string studioSize;
  facereel::ServeRequest serve;
  facereel::WorkerRequest worker;
  // Not owned: the CLI::App holds the commands. AddCommands sets each pointer, and the command it
  // points to converts to true once it was named on the command line.
  CLI::App *renderCmd = nullptr, *demoCmd = nullptr, *previewCmd = nullptr, *stillCmd = nullptr,
           *facesCmd = nullptr, *liveCmd = nullptr, *studioCmd = nullptr, *serveCmd = nullptr,
           *workerCmd = nullptr;
};

CLI::App* AddPreviewCommand(CLI::App& app, facereel::PreviewRequest& preview) {
  auto* cmd = app.add_subcommand("preview", "play a template on the desktop path, optionally writing frames");
  cmd->add_option("-t,--target,--video", preview.video, "template video (default: the demo template)");
  cmd->add_option("-s,--source,--photo", preview.photo, "mask picture (default: the demo photo)");
  cmd->add_option("--photo-face", preview.photoFace, kPhotoFaceHelp);
  cmd->add_option("--frames", preview.frames, "number of frames (default: the whole template)");
  cmd->add_option("--frames-out", preview.framesOut,
                  "existing folder to write the screen of each frame into as PNG");
  cmd->add_option("--pick", preview.pick, "only these frame numbers (from 0)");
  cmd->add_flag("--realtime", preview.realtime, "run at wall-clock pace");
  cmd->add_flag("-v,--verbose", preview.verbose, "print facereel's steps with their times");
  cmd->add_option("--look", preview.look, "natural or plain (see render)")->capture_default_str();
  cmd->add_option("--log", preview.logFile, "write the full log (the system's and FFmpeg's) to this file");
  cmd->add_option("--set", preview.sets, "set a scene field, e.g. --set displayFaceRects=true");
  cmd->add_option("--settings", preview.settingsFile, "scene settings file (JSON)")
      ->envname("FACEREEL_SETTINGS");
  facereel::AddFaceOptions(*cmd, preview.faceOptions);
  return cmd;
}

// Takes the whole set of render options into still.render, with template and output required, and
// adds two ways to name the frame. As in render, the size comes back as text in `size`.
CLI::App* AddStillCommand(CLI::App& app, facereel::StillRequest& still, std::string& size) {
  auto* cmd = app.add_subcommand("still", "compose one frame of a template (or a picture) as a picture");
  AddRenderOptions(*cmd, still.render, size, true);
  cmd->add_option("--at", still.at, "the frame at this many seconds into the template");
  cmd->add_option("--frame", still.frame, "the frame with this number, from 0");
  return cmd;
}

CLI::App* AddFacesCommand(CLI::App& app, facereel::FacesRequest& faces) {
  auto* cmd = app.add_subcommand("faces", "list the people of a template, numbered, with a contact sheet");
  cmd->add_option("-t,--target,--video", faces.video,
                  "template video or picture (default: the demo template)");
  cmd->add_option("-o,--output", faces.sheet,
                  "contact sheet: one numbered picture per person (PNG, JPEG or WebP)");
  // Of the shared face options only the order is offered, because this command numbers people and
  // neither chooses nor maps them.
  cmd->add_option("--face-order", faces.faceOptions.order, "how faces are numbered where they first appear")
      ->capture_default_str();
  cmd->add_option("--look", faces.look, "natural or plain (see render)")->capture_default_str();
  cmd->add_option("--set", faces.sets, "set a scene field");
  cmd->add_option("--settings", faces.settingsFile, "scene settings file (JSON)")
      ->envname("FACEREEL_SETTINGS");
  cmd->add_flag("-v,--verbose", faces.verbose, "print facereel's steps with their times");
  cmd->add_option("--log", faces.logFile, "write the full log (the system's and FFmpeg's) to this file");
  return cmd;
}

void AddCommands(CLI::App& app, CommandLine& line) {
  // Asks for exactly one command. Without one CLI11 throws RequiredError, which ParseCommandLine
  // words anew, and RunCommand relies on one having been named.
  app.require_subcommand(1);
  app.add_flag_callback(
      "-V,--version",
      [] {
        // Success is a ParseError with exit code 0. Thrown from the callback, it ends the parse
        // before CLI11 looks for a command, so the version can be asked for alone, and
        // ParseCommandLine then stops the program.
        std::cout << facereel::VersionText();
        throw CLI::Success();
      },
      "print the version of facereel and of the libraries it runs on");
  line.renderCmd = app.add_subcommand("render", "render a session to an MP4 file");
  AddRenderOptions(*line.renderCmd, line.render, line.renderSize, true);
  line.demoCmd = app.add_subcommand("demo", "render the bundled demo session");
  AddRenderOptions(*line.demoCmd, line.demo, line.demoSize, false);
  line.previewCmd = AddPreviewCommand(app, line.preview);
  line.stillCmd = AddStillCommand(app, line.still, line.stillSize);
  line.facesCmd = AddFacesCommand(app, line.faces);
  line.liveCmd = AddLiveCommand(app, line.live);
  line.studioCmd = AddStudioCommand(app, line.studio, line.studioSize);
  line.serveCmd = AddServeCommand(app, line.serve);
  line.workerCmd = AddWorkerCommand(app, line.worker);
  // Words no command knows are kept rather than refused at once, so that a mistyped option is named
  // as such, with the name meant, and not reported as the required option it failed to set.
  app.allow_extras();
  // A command copies the app's setting for extras when it is created, and these were created
  // before the call above, so each one has to be told as well.
  for (CLI::App* command : {line.renderCmd, line.demoCmd, line.previewCmd, line.stillCmd, line.facesCmd,
                            line.liveCmd, line.studioCmd, line.serveCmd, line.workerCmd})
    command->allow_extras();
}

// Parses the command line; the exit code when the program is to stop here (help, version, a bad
// command line, with its message written), nothing when a command is to run.
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  std::optional<std::string> problem;
  try {
    std::vector<std::string> args = WithLongTimeNames(argc, argv);
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // Help and version go out as CLI11 prints them; a bad command line gets our one-line form.
    if (e.get_exit_code() == 0) return app.exit(e);
    // With no command parsed, a RequiredError means the command itself is missing, as the app has
    // no required option of its own. Once a command was parsed, the same error type names one of
    // its missing options, and CLI11's text is kept.
    problem =
        app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&e)
            ? "a command is required: render, demo, preview, still, faces, live, studio, serve or worker"
            : e.what();
    // CLI11 reports a repeated single-value option as an ArgumentMismatch, but a missing value
    // too. In the second case no repeated option is found and the text set above stays.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
      if (auto repeated = RepeatedOptionMessage(app)) problem = repeated;
  }
  // Runs after a failed parse and after a successful one, since allow_extras keeps CLI11 from
  // refusing unknown words itself. Its message replaces an earlier one: for "render --vidoe a.mp4"
  // the mistyped name is the cause, and the missing --video only its result.
  if (auto unknown = facereel::UnknownArgumentMessage(app)) problem = unknown;
  if (!problem) return std::nullopt;
  std::cerr << "facereel: error: " << *problem << " (see --help)\n";
  return facereel::kExitUsage;
}

// A render request's size and its other checks; false with the message written.
bool PrepareRender(const std::string& size, facereel::RenderRequest& r) {
  // Each step writes its own message, so the caller only has to turn false into the usage exit
  // code. The size comes first, so a bad size is reported before a messages file is read.
  if (!TakeSize(size, r)) return false;
  if (auto bad = CollectMessages(r)) {
    std::cerr << "facereel: error: " << *bad << "\n";
    return false;
  }
  return true;
}

// Runs the one command that was parsed and returns its exit code. Where a size or messages still
// have to be parsed, a failure there gives kExitUsage and the command is not started.
int RunCommand(CommandLine& line) {
  using facereel::kExitUsage;
  if (*line.renderCmd)
    return PrepareRender(line.renderSize, line.render) ? facereel::RunRender(line.render) : kExitUsage;
  if (*line.demoCmd)
    return PrepareRender(line.demoSize, line.demo) ? facereel::RunDemo(line.demo) : kExitUsage;
  if (*line.stillCmd)
    return TakeSize(line.stillSize, line.still.render) ? facereel::RunStill(line.still) : kExitUsage;
  if (*line.facesCmd) return facereel::RunFaces(line.faces);
  if (*line.liveCmd) return facereel::RunLive(line.live);
  if (*line.studioCmd)
    return TakeSize(line.studioSize, line.studio) ? facereel::RunStudio(line.studio) : kExitUsage;
  if (*line.serveCmd) return facereel::RunServe(line.serve);
  if (*line.workerCmd) return facereel::RunWorker(line.worker);
  // No test is needed: exactly one command was parsed, and the other eight have been ruled out
  // above.
  return facereel::RunPreview(line.preview);
}

}  // namespace

int main(int argc, char** argv) {
  // Anything thrown, while the commands are set up as while one runs, ends in facereel's own message
  // and exit code rather than the runtime's abort.
  try {
    facereel::engine::ThreadBudget::Current();  // before any thread starts or allocates
    // Installed before a command can begin a recording, so a partial file is not left behind by a
    // signal that comes early.
    facereel::InstallInterruptHandlers();
    // FFmpeg's and OpenCV's own lines never reach the terminal: problems reach the user as facereel's
    // own messages, and a --log file takes the libraries' lines when the command runs.
    facereel::engine::RouteLibraryLogs({});
    CLI::App app{
        "facereel: puts the face from a photo onto every face of a template video, with sound, as MP4"};
    // Declared beside the app, in the same block, because the app's options hold references into
    // it through parsing.
    CommandLine line;
    AddCommands(app, line);
    // The presence of a value decides, not the value: help and version give 0 and must still stop
    // here.
    if (std::optional<int> stop = ParseCommandLine(app, argc, argv)) return *stop;
    return RunCommand(line);
  } catch (const std::exception& e) {
    std::cerr << "facereel: error: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "facereel: error: an unexpected failure\n";
  }
  // Reached only from the two handlers above, as the try block ends in a return.
  return facereel::kExitFailure;
}
