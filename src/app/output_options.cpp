/*
 * Turns the textual options of a request into an output format and a time window, or into a
 * message that quotes what was wrong. The format is filled in step by step by helpers that share
 * one OutputFormat, and the first problem ends the work. The container has to be settled first,
 * because the default codec, the sound rules and the audio copy all depend on it. Times and bit
 * rates go through the same strict decimal parser.
 */
#include "app/output_options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace facereel {
namespace {

// Accepts a number only if it takes up the whole text: "2.5" passes, while "2.5x" and an empty
// text give nullopt.
std::optional<double> ParseDecimal(std::string_view text) {
  // The leading digit shuts out "-5", "inf" and "nan", which from_chars would accept; it also
  // refuses ".5". The cast matters because isdigit is undefined for negative char values.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())))) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string SecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

}  // namespace

// Reads one to three colon-separated parts, multiplying the running total by 60 before adding the
// next: "1:02:03.5" goes 1, 62, 3723.5. The parts are views into text, so nothing is copied.
std::optional<double> ParseTimeText(const std::string& text) {
  std::vector<std::string_view> parts;
  std::string_view rest(text);
  for (size_t colon; (colon = rest.find(':')) != std::string_view::npos; rest.remove_prefix(colon + 1))
    parts.push_back(rest.substr(0, colon));
  // The piece after the last colon, or the whole text if there is none; an empty piece, as in
  // "1:", is refused later by ParseDecimal.
  parts.push_back(rest);
  if (parts.size() > 3) return std::nullopt;
  double seconds = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    // Hours and minutes are whole; minutes and seconds after a colon stay below 60.
    if (!last && parts[i].find('.') != std::string_view::npos) return std::nullopt;
    const std::optional<double> value = ParseDecimal(parts[i]);
    // The first part has no upper limit, so "90" and "90:00" (5400 s) are valid, but "1:60" is
    // not.
    if (!value || (i > 0 && *value >= 60)) return std::nullopt;
    seconds = seconds * 60 + *value;
  }
  return seconds;
}

// A trailing k or M, in either case, multiplies by a thousand or a million: "2500k" gives 2500000
// and "1.5M" gives 1500000. A lone "k" leaves no number and fails.
std::optional<long long> ParseBitRate(const std::string& text) {
  if (text.empty()) return std::nullopt;
  double scale = 1;
  std::string_view number(text);
  if (const char unit = text.back(); unit == 'k' || unit == 'K' || unit == 'm' || unit == 'M') {
    scale = unit == 'k' || unit == 'K' ? 1e3 : 1e6;
    number.remove_suffix(1);
  }
  const std::optional<double> value = ParseDecimal(number);
  // The upper bound keeps the product well inside long long before llround; the lower one refuses
  // zero.
  if (!value || *value * scale < 1 || *value * scale > 1e12) return std::nullopt;
  return std::llround(*value * scale);
}

std::string ExtensionOf(Container container) {
  return "." + ContainerName(container);
}

namespace {

// The container: --format's, else "-"'s and a folder's MP4, else the output's extension's.
std::optional<std::string> ChooseContainer(const OutputRequest& r, const std::string& output,
                                           OutputFormat& format) {
  if (!r.format.empty()) {
    const auto named = ContainerFromName(r.format);
    if (!named) return "--format takes " + ContainerNames() + " (got '" + r.format + "')";
    format.container = *named;
  } else if (output == kStandardOutput || output.empty()) {
    format.container = Container::Mp4;
  } else if (const auto byExtension = ContainerFromExtension(output)) {
    format.container = *byExtension;
  } else {
    return "the output '" + output + "' has no extension facereel writes: use one of " + ContainerNames() +
           ", or name the container with --format";
  }
  return std::nullopt;
}

// The encoders' options as typed: codec, rate factor, bit rates, preset, sound codec.
std::optional<std::string> TakeEncoderOptions(const OutputRequest& r, OutputFormat& format) {
  format.codec = DefaultCodec(format.container);
  if (!r.codec.empty()) {
    const auto codec = CodecFromName(r.codec);
    // GIF and WebP are codecs that come only with their container's default, so naming them here
    // is refused.
    if (!codec || *codec == VideoCodec::Gif || *codec == VideoCodec::Webp)
      return "--codec takes h264, hevc, vp9 or av1 (got '" + r.codec + "')";
    format.codec = *codec;
  }
  format.crf = r.crf;
  if (!r.bitRate.empty()) {
    // An empty result doubles as the parse error, so from here on an unset bitRate means that none
    // was given.
    format.bitRate = ParseBitRate(r.bitRate);
    if (!format.bitRate) return "--bitrate takes bit/s such as 2500k or 5M (got '" + r.bitRate + "')";
  }
  format.preset = r.preset;
  if (!r.audioCodec.empty()) {
    format.audioCodec = AudioCodecFromName(r.audioCodec);
    if (!format.audioCodec) return "--audio-codec takes copy, aac or opus (got '" + r.audioCodec + "')";
  }
  if (!r.audioBitRate.empty()) {
    format.audioBitRate = ParseBitRate(r.audioBitRate);
    if (!format.audioBitRate)
      return "--audio-bitrate takes bit/s such as 128k (got '" + r.audioBitRate + "')";
  }
  return std::nullopt;
}

// The template's own sound is copied as it is when asked (--audio-codec copy) or when nothing asks for
// another encoding and the container takes it; a copy asked for that cannot be made is a problem.
std::optional<std::string> ChooseAudioCopy(const SoundSource& sound, OutputFormat& format) {
  const bool copyAsked = format.audioCodec == AudioCodec::Copy;
  // Any typed audio codec or bit rate rules out the unasked copy, and so does a cut at the start;
  // an explicit copy request is still tried despite the cut.
  const bool mayCopy = !format.audioCodec && !format.audioBitRate && !sound.cutAtStart;
  if (!copyAsked && !mayCopy) return std::nullopt;
  std::optional<std::string> why;
  if (!sound.templatesOwn)
    why = sound.file.empty() ? "there is no sound to copy" : "only the template's own sound is copied";
  else
    why = CheckAudioCopy(sound.file, format.container);
  // When the copy was not asked for, a reason against it is dropped silently and copyAudioFrom
  // stays unset.
  if (!why)
    format.copyAudioFrom = sound.file;
  else if (copyAsked)
    return "--audio-codec copy: " + *why;
  return std::nullopt;
}

}  // namespace

// Returns the finished format with an empty message, or nullopt with the first problem found.
OutputChoice ChooseOutputFormat(const OutputRequest& r, const std::string& output, const SoundSource& sound,
                                bool soundGiven) {
  OutputFormat format;
  if (auto problem = ChooseContainer(r, output, format)) return {std::nullopt, *problem};
  format.toStandardOutput = output == kStandardOutput;
  if (auto problem = TakeEncoderOptions(r, format)) return {std::nullopt, *problem};
  // Runs before the default rate factor is filled in, so it sees only the rate settings that were
  // typed.
  if (auto problem = CheckOutputFormat(format)) return {std::nullopt, *problem};
  // Read only for a container without sound, where whatever is not GIF is called WebP.
  const std::string label = format.container == Container::Gif ? "GIF" : "WebP";
  if (!HasSound(format.container) && soundGiven)
    return {std::nullopt, label + " has no sound: leave out --audio (or give --audio none)"};
  // Quality-based by default: the codec's usual rate factor, so the size follows the picture.
  if (!format.crf && !format.bitRate)
    if (const auto range = CrfRangeOf(format.codec)) format.crf = range->usual;
  if (HasSound(format.container))
    if (auto problem = ChooseAudioCopy(sound, format)) return {std::nullopt, *problem};
  // Comes last because by now the codec and the choice between copying and encoding the sound are
  // final.
  if (auto problem = CheckEncodersPresent(format)) return {std::nullopt, *problem};
  return {format, ""};
}

WindowChoice ChooseWindow(const OutputRequest& r, double templateSeconds) {
  // With neither option given there is no window and no problem.
  if (r.start.empty() && r.end.empty()) return {};
  engine::MediaWindow window;
  if (!r.start.empty()) {
    const auto start = ParseTimeText(r.start);
    if (!start) return {std::nullopt, "--start takes seconds or hh:mm:ss.ms (got '" + r.start + "')"};
    window.start = *start;
  }
  if (!r.end.empty()) {
    window.end = ParseTimeText(r.end);
    if (!window.end) return {std::nullopt, "--end takes seconds or hh:mm:ss.ms (got '" + r.end + "')"};
    // Equal times are refused too, since the window would be empty.
    if (*window.end <= window.start)
      return {std::nullopt,
              "--end (" + r.end + ") must come after --start (" + (r.start.empty() ? "0" : r.start) + ")"};
  }
  // A template length of zero or less skips this test. With a 10 s template, --start 10 is
  // refused, but an --end of 15 is not checked against the length here.
  if (templateSeconds > 0 && window.start >= templateSeconds)
    return {std::nullopt,
            "--start " + r.start + " is past the template's end (" + SecondsText(templateSeconds) + " s)"};
  return {window, ""};
}

}  // namespace facereel
