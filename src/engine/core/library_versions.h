#pragma once
// The versions of the libraries the engine runs on, as loaded at run time (which may differ from the
// headers it was built against).
#include <string>

namespace facereel::engine {

// e.g. "4.6.0"
std::string OpenCVVersion();
// e.g. "5.1.4-0+deb12u1 (libavformat 59.27.100, libavcodec 59.37.100)"
std::string FFmpegVersion();

}  // namespace facereel::engine
