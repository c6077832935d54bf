#pragma once
// What the commands share: input checks, the one-line error form, settings and the hand-over of the
// finished recording to the user.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/output_path.h"
#include "app/run_log.h"
#include "app/session_runner.h"
#include "recording/mp4_output/output_format.h"

namespace facereel {

bool ReadableFile(const std::string& path);
bool WritableDirectory(const std::filesystem::path& dir);
// Prints "facereel: error: <message>"; returns code.
int Fail(const std::string& message, int code);
// The settings file (may be empty) with the --set values over it; the problem in one line, or nothing.
std::optional<std::string> LoadSettings(const std::string& file, const std::vector<std::string>& sets,
                                        nlohmann::json& settings);
// --photo-face over what the settings say: which face of the photo the mask is made of, counted from 1,
// largest first. The problem in one line, or nothing.
std::optional<std::string> ApplyPhotoFace(std::optional<int> photoFace, nlohmann::json& settings);
void RemoveIfPresent(const std::optional<std::string>& path);
// Prints the session's notices, then either its error (removing what it left) or the recording's
// final path after moving it to outputPath as the plan allows; returns the exit status. Every other
// recording the session announced is removed, and a recording without pictures turns the result
// into a failure. Says what was written in the run's log. An output of "-" had the recording sent to
// standard output as it was made, so only the outcome is left to report (nothing else goes there); a
// recording left in a folder gets its container's extension.
int DeliverRecording(SessionResult& result, const std::filesystem::path& outputPath, const OutputPlan& plan,
                     const OutputFormat& format, RunLog& log);
// "clip.mp4: 320x240, 30 fps, 390 frames (13.0 s)", as far as the file tells.
std::string DescribeVideo(const std::string& path);

}  // namespace facereel
