#pragma once
// Writes a composed picture as a still file, the format chosen by the file's extension: ".png"
// (lossless), ".jpg" / ".jpeg" (libjpeg-turbo, quality 92) or ".webp" (FFmpeg's libwebp encoder,
// quality 90). Written under a temporary name beside the path and renamed when complete, so the path
// holds either the whole picture or what it held before.
//
//   if (!IsStillOutput("out.webp")) ...;
//   std::optional<std::string> problem = WriteStill("out.webp", rgb);   // rgb: CV_8UC3, R, G, B
#include <filesystem>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

namespace facereel::engine {

// Whether the path's extension (any case) names a still format WriteStill writes.
bool IsStillOutput(const std::filesystem::path& path);
// Whether the name ends in .webp, in any case: a picture from a still, an animated WebP from a video.
bool IsWebPName(const std::filesystem::path& path);
inline constexpr const char* kStillOutputNames = ".jpg, .jpeg, .png or .webp";

// Nothing on success, else the problem in one line.
std::optional<std::string> WriteStill(const std::filesystem::path& path, const cv::Mat& rgb);

}  // namespace facereel::engine
