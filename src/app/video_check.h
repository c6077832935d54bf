#pragma once
// Checks on the videos going in and coming out, so that nothing wrong is reported as success: a
// template must decode into a moving picture (a session on anything else records a black or frozen
// screen), and a finished recording must hold pictures.
#include <optional>
#include <string>

namespace facereel {

// Ensures: nothing when the first two frames of `path` decode; otherwise the problem in one line
// (cannot be opened, no frame decodes, a single picture rather than a video).
std::optional<std::string> CheckTemplateVideo(const std::string& path);

// Ensures: true when `path` opens as a video and its first frame decodes (for an animated WebP, which
// FFmpeg 5.1 does not decode: when it holds at least one frame).
bool RecordingHasPictures(const std::string& path);

// Ensures: the frames of an animated WebP file (its ANMF chunks); 0 for anything else.
long long CountWebpFrames(const std::string& path);

}  // namespace facereel
