/*
 * Joins facereel's compiled-in version with those reported by OpenCV, dlib and FFmpeg, each line
 * ending in a newline.
 */
#include "app/version.h"

#include "bridge/landmark_detector.h"
#include "engine/library_versions.h"

namespace facereel {

std::string VersionText() {
  return std::string("facereel ") + FACEREEL_VERSION + "\n" + "OpenCV " + engine::OpenCVVersion() + "\n" +
         "dlib " + DlibVersion() + "\n" + "FFmpeg " + engine::FFmpegVersion() + "\n";
}

}  // namespace facereel
