#pragma once
// The command line's output options, as ffmpeg users write them: the container (from the output's
// extension or --format), the codecs, the quality, the part of the template (--start/--end, also
// -ss/-to) and standard output ("-o -").
#include <optional>
#include <string>

#include "engine/media/media_window.h"
#include "recording/mp4_output/output_format.h"

namespace facereel {

// "-o -": the video goes to standard output.
inline constexpr const char* kStandardOutput = "-";

struct OutputRequest {
  std::string format;  // a container name; empty: from the output's extension
  std::string codec;   // h264, hevc, vp9, av1; empty: the container's usual one
  std::optional<int> crf;
  std::string bitRate;  // "5M", "800k", "2500000"
  std::string preset;
  std::string audioCodec;  // copy, aac, opus; empty: copy when it can, else the container's usual one
  std::string audioBitRate;
  std::string start, end;  // seconds or [hh:]mm:ss[.ms]; empty: the template's start / end
};

// Ensures: seconds for "12", "12.5", "1:02.5" or "01:02:03.250" (ffmpeg's forms, without a sign);
// nothing for anything else.
std::optional<double> ParseTimeText(const std::string& text);
// Ensures: bit/s for "128000", "128k", "5M" or "2.5M"; nothing for anything else.
std::optional<long long> ParseBitRate(const std::string& text);

// What the template's own sound is to the output: the file whose sound the session plays, and
// whether it is the template's own.
struct SoundSource {
  std::string file;  // empty: a silent session
  bool templatesOwn = false;
  // The session starts within the track: packets, which start where they do, would not meet the
  // cut exactly, so the sound is encoded anew unless a copy is asked for.
  bool cutAtStart = false;
};

// Ensures: the output format for `output` (a path or kStandardOutput), or the problem in one line
// (an unknown or missing extension without --format, a codec or sound the container refuses, a
// quality the codec does not take, an encoder the FFmpeg build lacks, sound asked of GIF or WebP).
struct OutputChoice {
  std::optional<OutputFormat> format;
  std::string problem;
};
OutputChoice ChooseOutputFormat(const OutputRequest& request, const std::string& output,
                                const SoundSource& sound, bool soundGiven);

// Ensures: the part of the template asked for (nothing when neither --start nor --end is given), or
// the problem in one line. templateSeconds is the template's length (0: unknown).
struct WindowChoice {
  std::optional<engine::MediaWindow> window;
  std::string problem;
};
WindowChoice ChooseWindow(const OutputRequest& request, double templateSeconds);

// The extension files of a container get (".mp4", ".gif", ...).
std::string ExtensionOf(Container container);

}  // namespace facereel
