#pragma once
// What a recording is written as: the container, the video codec and its quality, and the sound.
// The default is the recorder's own MP4 (H.264 at the bit rate the controller asks for, AAC); a
// command line may ask for any container and codec below that the FFmpeg build has.
#include <optional>
#include <string>
#include <vector>

namespace facereel {

enum class Container { Mp4, Mov, Mkv, Webm, Gif, Webp };
enum class VideoCodec { H264, Hevc, Vp9, Av1, Gif, Webp };
enum class AudioCodec { Copy, Aac, Opus };

struct OutputFormat {
  Container container = Container::Mp4;
  VideoCodec codec = VideoCodec::H264;
  // Quality: a constant rate factor on the codec's own scale, or a bit rate in bit/s; with neither,
  // the bit rate the recording controller passes.
  std::optional<int> crf;
  std::optional<long long> bitRate;
  std::string preset;  // the encoder's own preset name; empty: the recorder's speed-first default
  // Sound: with `copyAudioFrom` set, that file's sound track is copied packet for packet (the part a
  // MediaWindow registered for the file names) instead of encoding what the session plays.
  std::optional<AudioCodec> audioCodec;  // none: the container's usual one (AAC, or Opus in WebM)
  std::optional<long long> audioBitRate;
  std::string copyAudioFrom;
  // Written to standard output as it is made, never to a file: MP4 and MOV as fragments, for a
  // reader that cannot seek.
  bool toStandardOutput = false;
};

// Names as the command line writes them: "mp4", "h264", "aac", ...
std::string ContainerName(Container container);
std::string CodecName(VideoCodec codec);
std::string AudioCodecName(AudioCodec codec);
std::optional<Container> ContainerFromName(const std::string& name);
std::optional<VideoCodec> CodecFromName(const std::string& name);
std::optional<AudioCodec> AudioCodecFromName(const std::string& name);
// Ensures: the container a file name's extension (any case) stands for, if any.
std::optional<Container> ContainerFromExtension(const std::string& path);
// Every container name, joined with ", ".
std::string ContainerNames();

// The codec a container gets when none is asked for: H.264, VP9 for WebM, the picture format for
// GIF and WebP.
VideoCodec DefaultCodec(Container container);
bool HasSound(Container container);

// FFmpeg's encoder for a codec ("libx264", ...).
std::string EncoderName(VideoCodec codec);
std::string EncoderName(AudioCodec codec);
// The constant rate factors a codec takes (inclusive), and its usual one; GIF and WebP take none.
struct CrfRange {
  int lowest, highest, usual;
};
std::optional<CrfRange> CrfRangeOf(VideoCodec codec);

// Ensures: nothing when the format can be written (codec and sound in that container, quality
// options the codec takes, a preset of its encoder); otherwise the reason in one line.
std::optional<std::string> CheckOutputFormat(const OutputFormat& format);

// Ensures: nothing when this FFmpeg build has the encoders the format needs; otherwise the reason.
std::optional<std::string> CheckEncodersPresent(const OutputFormat& format);
// Ensures: nothing when `file`'s sound track can be copied into the container as it is; otherwise why.
std::optional<std::string> CheckAudioCopy(const std::string& file, Container container);

// "libx264 (h264)", ... for every encoder named above that this FFmpeg build has.
std::vector<std::string> EncodersFound();

}  // namespace facereel
