#pragma once
// The log lines of the libraries under the engine (FFmpeg's, OpenCV's), which by default go straight
// to the terminal. A command line program decides where they go: nowhere, or a log file.
#include <functional>
#include <string_view>

namespace facereel::engine {

// Receives whole lines without their newline, from any thread, one call at a time; `library` is
// "ffmpeg" or "opencv".
using LibraryLogSink = std::function<void(std::string_view library, std::string_view line)>;

// Ensures: from now on FFmpeg's lines up to its information level (with their "[codec @ 0x...]"
// prefix) and OpenCV's lines up to its warning level go to `sink`, and none to the terminal; an empty
// sink drops them. Lines that the program itself writes to std::cerr pass through unchanged. Call
// before any FFmpeg or OpenCV work; the last call wins. A caller that set OPENCV_FFMPEG_DEBUG or
// OPENCV_FFMPEG_LOGLEVEL gets FFmpeg's lines from OpenCV's own handler instead, as it asked.
void RouteLibraryLogs(LibraryLogSink sink);

}  // namespace facereel::engine
