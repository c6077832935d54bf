/*
 * Builds the version text by joining the program's version, what each library reports and the
 * encoders EncodersFound returns, separated by commas, or "none" when that list is empty.
 */
#include "app/version.h"

#include "bridge/landmark_detector.h"
#include "engine/core/library_versions.h"
#include "recording/mp4_output/output_format.h"

namespace facereel {

std::string VersionText() {
  std::string encoders;
  for (const std::string& encoder : EncodersFound()) encoders += (encoders.empty() ? "" : ", ") + encoder;
  return std::string("facereel ") + FACEREEL_VERSION + "\n" + "OpenCV " + engine::OpenCVVersion() + "\n" +
         "dlib " + DlibVersion() + "\n" + "FFmpeg " + engine::FFmpegVersion() + "\n" +
         "encoders: " + (encoders.empty() ? "none" : encoders) + "\n";
}

}  // namespace facereel
