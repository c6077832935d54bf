#pragma once
// Whether a file serves as a template video: FFmpeg opens it and decodes a moving picture from it.
// A session on anything else would record a black or frozen screen and look like a success.
#include <optional>
#include <string>

namespace facereel {

// Ensures: nothing when the first two frames of `path` decode; otherwise the problem in one line
// (cannot be opened, no frame decodes, a single picture rather than a video).
std::optional<std::string> CheckTemplateVideo(const std::string& path);

}  // namespace facereel
