/*
 * Builds readable version strings from what the linked OpenCV and FFmpeg libraries report through
 * their own functions.
 */
#include "engine/core/library_versions.h"

#include <opencv2/core/utility.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace facereel::engine {

namespace {

// FFmpeg packs a version as major << 16 | minor << 8 | micro, so 59.27.100 arrives as 3873636 and
// the macros split it again.
std::string LibraryVersion(const char* name, unsigned version) {
  return std::string(name) + " " + std::to_string(AV_VERSION_MAJOR(version)) + "." +
         std::to_string(AV_VERSION_MINOR(version)) + "." + std::to_string(AV_VERSION_MICRO(version));
}

}  // namespace

std::string OpenCVVersion() {
  return cv::getVersionString();
}

std::string FFmpegVersion() {
  return std::string(av_version_info()) + " (" + LibraryVersion("libavformat", avformat_version()) + ", " +
         LibraryVersion("libavcodec", avcodec_version()) + ")";
}

}  // namespace facereel::engine
