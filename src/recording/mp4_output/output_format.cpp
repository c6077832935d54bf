/*
 * Holds two tables, one of containers and one of video codecs, and answers from them which
 * combinations can be written. CheckOutputFormat tests the video codec against the container, then
 * the quality options, then the sound, and returns the first problem as one line of text; an empty
 * optional means none was found. What depends on the FFmpeg build or on a media file is asked of
 * FFmpeg itself, in CheckEncodersPresent, CheckAudioCopy and EncodersFound. The tables are built
 * on first use and stay constant, so references into them remain valid.
 */
#include "recording/mp4_output/output_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "engine/media/ffmpeg_error.h"
#include "recording/mp4_output/muxer_names.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace facereel {
namespace {

// One row per container. The order inside `codecs` matters: DefaultCodec returns the first entry,
// so the list must never be empty, and messages name the codecs in this order.
struct ContainerFacts {
  Container container;
  const char* name;
  const char* label;  // as a user reads it in a message
  std::vector<VideoCodec> codecs;
  std::vector<AudioCodec> sound;  // encoded sound it takes; empty: none at all
};

const std::vector<ContainerFacts>& Containers() {
  using enum VideoCodec;
  static const std::vector<ContainerFacts> containers{
      {Container::Mp4, "mp4", "MP4", {H264, Hevc, Vp9, Av1}, {AudioCodec::Aac, AudioCodec::Opus}},
      {Container::Mov, "mov", "MOV", {H264, Hevc}, {AudioCodec::Aac}},
      {Container::Mkv, "mkv", "MKV", {H264, Hevc, Vp9, Av1}, {AudioCodec::Aac, AudioCodec::Opus}},
      {Container::Webm, "webm", "WebM", {Vp9, Av1}, {AudioCodec::Opus}},
      {Container::Gif, "gif", "GIF", {Gif}, {}},
      {Container::Webp, "webp", "WebP", {Webp}, {}},
  };
  return containers;
}

// Dereferences the search result directly, so every Container value must have its row in
// Containers(); add the row together with a new enum value.
const ContainerFacts& FactsOf(Container container) {
  const auto& all = Containers();
  return *std::find_if(all.begin(), all.end(),
                       [&](const ContainerFacts& c) { return c.container == container; });
}

// One row per video codec. An empty `crf` does more than leave out a range: CheckQuality takes it
// to mean that the codec accepts no bit rate or preset either.
struct CodecFacts {
  VideoCodec codec;
  const char* name;
  const char* encoder;
  const char* label;  // as a user reads it in a message
  std::optional<CrfRange> crf;
  std::vector<std::string> presets;  // empty: the encoder has none
};

// Both ends are included: NumberNames(0, 13) gives the 14 names "0" to "13", so numbered presets
// are compared as text like the named ones ("7" matches, "07" does not).
std::vector<std::string> NumberNames(int lowest, int highest) {
  std::vector<std::string> names;
  for (int i = lowest; i <= highest; ++i) names.push_back(std::to_string(i));
  return names;
}

const std::vector<CodecFacts>& Codecs() {
  static const std::vector<std::string> x26x{"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                             "medium",    "slow",      "slower",   "veryslow", "placebo"};
  static const std::vector<CodecFacts> codecs{
      {VideoCodec::H264, "h264", "libx264", "H.264", CrfRange{0, 51, 23}, x26x},
      {VideoCodec::Hevc, "hevc", "libx265", "HEVC", CrfRange{0, 51, 28}, x26x},
      // libvpx's deadlines are its presets.
      {VideoCodec::Vp9, "vp9", "libvpx-vp9", "VP9", CrfRange{0, 63, 31}, {"realtime", "good", "best"}},
      {VideoCodec::Av1, "av1", "libsvtav1", "AV1", CrfRange{0, 63, 35}, NumberNames(0, 13)},
      {VideoCodec::Gif, "gif", "gif", "GIF", std::nullopt, {}},
      {VideoCodec::Webp, "webp", "libwebp_anim", "WebP", std::nullopt, {}},
  };
  return codecs;
}

// As with containers, every VideoCodec value needs its row in Codecs(), because the result is used
// without a test.
const CodecFacts& FactsOf(VideoCodec codec) {
  const auto& all = Codecs();
  return *std::find_if(all.begin(), all.end(), [&](const CodecFacts& c) { return c.codec == codec; });
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  // The separator depends on what has been gathered so far, so none comes first or last: {"vp9",
  // "av1"} becomes "vp9, av1", and an empty list gives an empty text.
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string Lower(std::string text) {
  // The character goes through unsigned char because std::tolower is undefined for negative
  // values, which bytes above 127 can be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Has(const AVCodec* codec) {
  return codec != nullptr;
}

std::optional<std::string> CheckSound(const OutputFormat& format, const ContainerFacts& container) {
  // A container without sound refuses even "copy", so this test has to come before the one for
  // copying.
  if (container.sound.empty()) {
    if (format.audioCodec || format.audioBitRate)
      return std::string(container.label) + " has no sound: leave out --audio-codec and --audio-bitrate";
    return std::nullopt;
  }
  // Copied sound is not compared with the container's list, which covers encoded sound only.
  // Whether the track in the source file fits is answered by CheckAudioCopy, which opens that
  // file.
  if (format.audioCodec == AudioCodec::Copy) {
    if (format.audioBitRate)
      return "--audio-bitrate re-encodes the sound: it cannot go with --audio-codec copy";
    return std::nullopt;
  }
  if (format.audioCodec && std::find(container.sound.begin(), container.sound.end(), *format.audioCodec) ==
                               container.sound.end()) {
    std::vector<std::string> names;
    for (AudioCodec codec : container.sound) names.push_back(AudioCodecName(codec));
    return AudioCodecName(*format.audioCodec) + " sound cannot go in " + container.label + ": " +
           container.label + " takes " + Joined(names) + " (or copy)";
  }
  // Both limits are allowed themselves: 6000 and 512000 pass, 5999 does not. The rate is checked
  // even when no sound codec was named.
  if (format.audioBitRate && (*format.audioBitRate < 6000 || *format.audioBitRate > 512000))
    return "--audio-bitrate must be between 6k and 512k bit/s";
  return std::nullopt;
}

std::optional<std::string> CheckQuality(const OutputFormat& format, const CodecFacts& codec) {
  const std::string name = codec.label;
  // This test must stay first: it returns for a codec without a range whenever `crf` is given,
  // which is what allows the range test below to read codec.crf. With none of the three options
  // given, GIF and WebP pass through all the tests.
  if (!codec.crf && (format.crf || format.bitRate || !format.preset.empty()))
    return name + " takes no --crf, --bitrate or --preset";
  if (format.crf && format.bitRate) return "give --crf or --bitrate, not both";
  // For H.264 a factor of 51 passes, while 52 gives "--crf for H.264 goes from 0 to 51 (got 52)".
  if (format.crf && (*format.crf < codec.crf->lowest || *format.crf > codec.crf->highest))
    return "--crf for " + name + " goes from " + std::to_string(codec.crf->lowest) + " to " +
           std::to_string(codec.crf->highest) + " (got " + std::to_string(*format.crf) + ")";
  if (format.bitRate && (*format.bitRate < 1000 || *format.bitRate > 1000000000))
    return "--bitrate must be between 1k and 1000M bit/s";
  // The preset must match exactly, including case; only container and codec names are lowered
  // before they are compared.
  if (!format.preset.empty() &&
      std::find(codec.presets.begin(), codec.presets.end(), format.preset) == codec.presets.end())
    return "--preset '" + format.preset + "' is not one of " + codec.encoder + "'s: " + Joined(codec.presets);
  return std::nullopt;
}

}  // namespace

std::string ContainerName(Container container) {
  return FactsOf(container).name;
}
std::string CodecName(VideoCodec codec) {
  return FactsOf(codec).name;
}
std::string AudioCodecName(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::Copy:
      return "copy";
    case AudioCodec::Aac:
      return "aac";
    case AudioCodec::Opus:
      return "opus";
  }
  return "";
}

// Only the input is lowered, so the names in the table must be lower case themselves or they could
// never match.
std::optional<Container> ContainerFromName(const std::string& name) {
  const std::string lower = Lower(name);
  for (const auto& facts : Containers())
    if (lower == facts.name) return facts.container;
  return std::nullopt;
}

std::optional<VideoCodec> CodecFromName(const std::string& name) {
  const std::string lower = Lower(name);
  for (const auto& facts : Codecs())
    if (lower == facts.name) return facts.codec;
  return std::nullopt;
}

std::optional<AudioCodec> AudioCodecFromName(const std::string& name) {
  for (AudioCodec codec : {AudioCodec::Copy, AudioCodec::Aac, AudioCodec::Opus})
    if (Lower(name) == AudioCodecName(codec)) return codec;
  return std::nullopt;
}

std::optional<Container> ContainerFromExtension(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  // The extension includes its dot, so a size below 2 means there is none, or a lone dot as in
  // "clip.". For "clip.MP4" the text ".MP4" loses its dot and is then matched in any case.
  if (extension.size() < 2) return std::nullopt;
  return ContainerFromName(extension.substr(1));
}

std::string ContainerNames() {
  std::vector<std::string> names;
  for (const auto& facts : Containers()) names.push_back(facts.name);
  return Joined(names);
}

// The first codec in the container's row: H264 for Mkv, Vp9 for Webm.
VideoCodec DefaultCodec(Container container) {
  return FactsOf(container).codecs.front();
}

bool HasSound(Container container) {
  return !FactsOf(container).sound.empty();
}

std::string EncoderName(VideoCodec codec) {
  return FactsOf(codec).encoder;
}

// Copy has no encoder and gives an empty name, so callers deal with Copy before they look an
// encoder up.
std::string EncoderName(AudioCodec codec) {
  return codec == AudioCodec::Opus ? "libopus" : codec == AudioCodec::Aac ? "aac" : "";
}

std::optional<CrfRange> CrfRangeOf(VideoCodec codec) {
  return FactsOf(codec).crf;
}

// The container's codec list is checked before the quality options, so a codec that does not
// belong is reported ahead of a bad factor or preset. This needs no FFmpeg call and no file.
std::optional<std::string> CheckOutputFormat(const OutputFormat& format) {
  const ContainerFacts& container = FactsOf(format.container);
  if (std::find(container.codecs.begin(), container.codecs.end(), format.codec) == container.codecs.end()) {
    std::vector<std::string> names;
    for (VideoCodec codec : container.codecs) names.push_back(CodecName(codec));
    return std::string(FactsOf(format.codec).label) + " video cannot go in " + container.label + ": " +
           container.label + " takes " + Joined(names);
  }
  if (auto problem = CheckQuality(format, FactsOf(format.codec))) return problem;
  return CheckSound(format, container);
}

std::optional<std::string> CheckEncodersPresent(const OutputFormat& format) {
  const std::string video = EncoderName(format.codec);
  if (!Has(avcodec_find_encoder_by_name(video.c_str())))
    return "this FFmpeg build has no " + video + " encoder for " + CodecName(format.codec) +
           " (facereel --version lists the encoders found)";
  // Without a sound track, or with one copied packet for packet, no sound encoder is needed and
  // the video encoder alone decides.
  if (!HasSound(format.container) || format.audioCodec == AudioCodec::Copy) return std::nullopt;
  // With no sound codec asked for, WebM is checked for Opus, the only one in its row, and the
  // other containers with sound for AAC. This choice has to agree with the encoder that is really
  // opened.
  const AudioCodec sound =
      format.audioCodec.value_or(format.container == Container::Webm ? AudioCodec::Opus : AudioCodec::Aac);
  const std::string audio = EncoderName(sound);
  if (!Has(avcodec_find_encoder_by_name(audio.c_str())))
    return "this FFmpeg build has no " + audio + " encoder for " + AudioCodecName(sound) + " sound";
  return std::nullopt;
}

std::optional<std::string> CheckAudioCopy(const std::string& file, Container container) {
  if (!HasSound(container)) return FactsOf(container).label + std::string(" has no sound");
  engine::QuietFFmpegLog();
  AVFormatContext* raw = nullptr;
  AVDictionary* options = nullptr;
  // The whitelist keeps FFmpeg to local files, even when the opened file refers to others. The
  // "file:" prefix below makes a name with a colon in it count as a path and not as a protocol.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&raw, ("file:" + file).c_str(), nullptr, &options);
  // FFmpeg leaves the options it did not use in the dictionary, so it is freed here, before the
  // early return. A failed open frees the format context itself, which is why `raw` gets an owner
  // only after success.
  av_dict_free(&options);
  if (opened < 0) return "cannot open " + file;
  engine::InputFormatContextPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return "cannot read " + file;
  const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0) return file + " has no sound track";
  const AVCodecID id = input->streams[stream]->codecpar->codec_id;
  const AVOutputFormat* muxer = av_guess_format(MuxerName(container), nullptr, nullptr);
  // FFmpeg answers 1 for a codec the muxer can store, 0 for one it cannot and a negative value
  // when it does not know; anything but 1 is refused.
  if (!muxer || avformat_query_codec(muxer, id, FF_COMPLIANCE_NORMAL) != 1)
    return std::string("its ") + avcodec_get_name(id) + " sound cannot go in " + FactsOf(container).label +
           " as it is";
  return std::nullopt;
}

std::vector<std::string> EncodersFound() {
  std::vector<std::string> found;
  // Goes through the video encoders in table order, then the sound encoders, and skips those the
  // build lacks.
  for (const auto& codec : Codecs())
    if (Has(avcodec_find_encoder_by_name(codec.encoder)))
      found.push_back(std::string(codec.encoder) + " (" + codec.name + ")");
  for (AudioCodec codec : {AudioCodec::Aac, AudioCodec::Opus})
    if (Has(avcodec_find_encoder_by_name(EncoderName(codec).c_str())))
      found.push_back(EncoderName(codec) + " (" + AudioCodecName(codec) + ")");
  return found;
}

}  // namespace facereel
