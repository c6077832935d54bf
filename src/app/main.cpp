// facereel: puts the face from a photo onto every face of a template video and records the result,
// with its sound track, as an MP4.
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <opencv2/core/utils/logger.hpp>

#include "app/commands.h"
#include "app/interrupt.h"

namespace {

using facereel::HostMessage;

// "[Object.]method=argument"; the object defaults to the compositor.
std::optional<HostMessage> ParseMessage(const std::string& text) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return std::nullopt;
  HostMessage m{"VideoCaptureVizorel", text.substr(0, eq), text.substr(eq + 1)};
  if (const size_t dot = m.method.find('.'); dot != std::string::npos) {
    m.object = m.method.substr(0, dot);
    m.method = m.method.substr(dot + 1);
  }
  return m;
}

bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  try {
    size_t used = 0;
    width = std::stoi(text.substr(0, x), &used);
    if (used != x) return false;
    const std::string h = text.substr(x + 1);
    height = std::stoi(h, &used);
    return used == h.size() && width > 0 && height > 0;
  } catch (const std::exception&) {
    return false;
  }
}

void AddRenderOptions(CLI::App& cmd, facereel::RenderRequest& r, std::string& size, bool inputsRequired) {
  auto* video = cmd.add_option("--video", r.video, "template video (320 x 240 frames work best)");
  auto* photo = cmd.add_option("--photo", r.photo, "photo of the face to put into the video");
  auto* audio = cmd.add_option("--audio", r.audio, "sound track (any format FFmpeg reads)");
  auto* output = cmd.add_option("-o,--output", r.output, "output MP4 file, or a folder to leave it in");
  if (inputsRequired) {
    video->required();
    photo->required();
    audio->required();
    output->required();
  }
  cmd.add_option("--length", r.length, "session length in whole seconds (2 to 3600)")->capture_default_str();
  cmd.add_option("--mode", r.mode, "0: forehead extension, no colour correction; 1: the reverse")
      ->capture_default_str();
  cmd.add_option("--size", size,
                 "screen and recording size WxH (H.264 level 5.2: up to 4096x2304 or 2304x4096)")
      ->capture_default_str();
  cmd.add_flag("--realtime", r.realtime, "run at wall-clock pace instead of as fast as possible");
  cmd.add_flag("-q,--quiet", r.quiet, "no progress bar");
  cmd.add_flag("-v,--verbose", r.verbose, "print the session's log");
  cmd.add_option("--set", r.sets, "set a scene field, e.g. --set enableNoiseFilter=false");
  cmd.add_option("--settings", r.settingsFile, "scene settings file (JSON)")->envname("FACEREEL_SETTINGS");
  auto* yes = cmd.add_flag_callback(
      "-y", [&r] { r.overwrite = facereel::Overwrite::Always; }, "replace an existing output file");
  auto* no = cmd.add_flag_callback(
      "-n", [&r] { r.overwrite = facereel::Overwrite::Never; },
      "never replace an existing output file (default: ask on a terminal, refuse otherwise)");
  yes->excludes(no);
}

}  // namespace

int main(int argc, char** argv) {
  facereel::InstallInterruptHandlers();
  // FFmpeg's own notes on a bad file ("moov atom not found") would only repeat our message; a caller
  // who wants them sets the level itself.
  setenv("OPENCV_FFMPEG_LOGLEVEL", "8", 0);
  // Problems reach the user as facereel's own messages; OpenCV's internal notes would only repeat them.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  CLI::App app{
      "facereel: puts the face from a photo onto every face of a template video, with sound, as MP4"};
  app.require_subcommand(1);

  facereel::RenderRequest render;
  std::string renderSize = "720x1280";
  std::vector<std::string> messages;
  std::string messagesFile;
  auto* renderCmd = app.add_subcommand("render", "render a session to an MP4 file");
  AddRenderOptions(*renderCmd, render, renderSize, true);
  renderCmd->add_option("--message", messages, "send [Object.]method=argument instead of the start message");
  renderCmd->add_option("--messages-file", messagesFile, "file with one [Object.]method=argument per line");

  facereel::RenderRequest demo;
  std::string demoSize = "720x1280";
  auto* demoCmd = app.add_subcommand("demo", "render the bundled demo session");
  AddRenderOptions(*demoCmd, demo, demoSize, false);

  facereel::PreviewRequest preview;
  auto* previewCmd =
      app.add_subcommand("preview", "play a template on the desktop path, optionally writing frames");
  previewCmd->add_option("--video", preview.video, "template video (default: the demo template)");
  previewCmd->add_option("--photo", preview.photo, "mask picture (default: the demo photo)");
  previewCmd->add_option("--frames", preview.frames, "number of frames (default: the whole template)");
  previewCmd->add_option("--frames-out", preview.framesOut,
                         "folder to write the screen of each frame as PNG");
  previewCmd->add_option("--pick", preview.pick, "only these frame numbers (from 0)");
  previewCmd->add_flag("--realtime", preview.realtime, "run at wall-clock pace");
  previewCmd->add_flag("-v,--verbose", preview.verbose, "print the session's log");
  previewCmd->add_option("--set", preview.sets, "set a scene field, e.g. --set displayFaceRects=true");
  previewCmd->add_option("--settings", preview.settingsFile, "scene settings file (JSON)")
      ->envname("FACEREEL_SETTINGS");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version go out as CLI11 prints them; a bad command line gets our one-line form.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "facereel: error: " << e.what() << " (see --help)\n";
    return facereel::kExitUsage;
  }

  auto sizeOrFail = [](const std::string& text, facereel::RenderRequest& r) {
    if (ParseSize(text, r.width, r.height)) return true;
    std::cerr << "facereel: error: the size must be two positive integers, WxH (got '" << text << "')\n";
    return false;
  };
  try {
    if (*renderCmd) {
      if (!sizeOrFail(renderSize, render)) return facereel::kExitUsage;
      if (!messagesFile.empty()) {
        render.messagesFile = messagesFile;
        std::ifstream in(messagesFile);
        if (!in) {
          std::cerr << "facereel: error: cannot read " << messagesFile << "\n";
          return facereel::kExitUsage;
        }
        for (std::string line; std::getline(in, line);)
          if (!line.empty() && line[0] != '#') messages.push_back(line);
      }
      for (const auto& text : messages) {
        auto m = ParseMessage(text);
        if (!m) {
          std::cerr << "facereel: error: --message takes [Object.]method=argument, got '" << text << "'\n";
          return facereel::kExitUsage;
        }
        render.messages.push_back(*m);
      }
      return facereel::RunRender(render);
    }
    if (*demoCmd) {
      if (!sizeOrFail(demoSize, demo)) return facereel::kExitUsage;
      return facereel::RunDemo(demo);
    }
    return facereel::RunPreview(preview);
  } catch (const std::exception& e) {
    std::cerr << "facereel: error: " << e.what() << "\n";
    return facereel::kExitFailure;
  }
}
