/*
 * Turns a local sound file into interleaved float samples through FFmpeg. A path or file URL is
 * reduced to a plain path, then one audio stream is read packet by packet, decoded into frames and
 * resampled, with the results appended to one growing vector. The resampler is set up from the
 * first decoded frame and drained after the decoder. When a media window is registered for the
 * path, decoding still starts at the track's beginning and the samples outside the window are cut
 * afterwards.
 */
#include "engine/audio/audio_decoder.h"

#include "engine/core/errors.h"
#include "engine/media/ffmpeg_error.h"
#include "engine/media/media_window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
}

namespace facereel::engine {
namespace {

constexpr int kMaxChannels = 8;

// The casts matter because the ctype functions are undefined for negative char values, which the
// bytes of non-ASCII names can be.
bool IsUrlScheme(const std::string& text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass: "%41" becomes 4 * 16 + 1 = 65, the letter A, while "%2541" becomes
// "%41" and is not decoded again. A '%' without two hex digits after it, as in "100%", is kept as
// it stands.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The file a plain path or "file://" URL names. Any other scheme is refused before FFmpeg sees it.
std::string LocalPath(const std::string& pathOrFileUrl) {
  const size_t separator = pathOrFileUrl.find("://");
  // A plain path is not percent-decoded, so a file whose name really contains "%20" opens under
  // that name.
  if (separator == std::string::npos) return pathOrFileUrl;
  std::string scheme = pathOrFileUrl.substr(0, separator);
  if (!IsUrlScheme(scheme)) return pathOrFileUrl;
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme != "file")
    throw std::runtime_error("cannot open the audio file " + pathOrFileUrl +
                             ": only local files are read, not \"" + scheme + "\" URLs");
  std::string rest = pathOrFileUrl.substr(separator + 3);
  const size_t slash = rest.find('/');
  const std::string host = rest.substr(0, slash);
  if (slash == std::string::npos || (!host.empty() && host != "localhost"))
    throw std::runtime_error("cannot open the audio file " + pathOrFileUrl + ": only local files are read");
  return PercentDecoded(rest.substr(slash));
}

InputFormatContextPtr OpenInput(const std::string& path, const std::string& name) {
  AVDictionary* options = nullptr;
  // The whitelist also covers what a container or playlist refers to, so FFmpeg refuses a
  // reference that needs another protocol.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw = nullptr;
  // The "file:" prefix keeps a name with a colon from being read as a protocol.
  const int opened = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
  // FFmpeg leaves unused options in the dictionary, so it is freed on success and failure alike. A
  // failed open frees the context itself.
  av_dict_free(&options);
  if (opened < 0)
    throw std::runtime_error("cannot open the audio file " + name + ": " + FFmpegErrorText(opened));
  InputFormatContextPtr input(raw);
  const int found = avformat_find_stream_info(input.get(), nullptr);
  if (found < 0)
    throw std::runtime_error("cannot read the audio file " + name + ": " + FFmpegErrorText(found));
  return input;
}

class Decoder {
 public:
  Decoder(AVFormatContext* input, const std::string& name, int sampleRate, int channels, double maxSeconds)
      : name_(name), packet_(MakePacket()), frame_(MakeFrame()) {
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0) throw std::runtime_error("the file " + name + " has no audio stream");
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) throw FFmpegError(AVERROR(ENOMEM), "cannot allocate an audio decoder");
    Check(avcodec_parameters_to_context(codec_.get(), input->streams[stream_]->codecpar));
    Check(avcodec_open2(codec_.get(), codec, nullptr));
    out_.sampleRate = sampleRate;
    out_.channels = channels;
    // The container's duration is in AV_TIME_BASE units; 1% is added as a margin. For 60 s at
    // 48000 Hz stereo this reserves about (60.6 * 48000 + 4096) * 2 = 5825792 floats. A low
    // estimate costs a reallocation, not samples.
    double seconds = input->duration > 0 ? input->duration * 1.01 / AV_TIME_BASE : 0;
    if (maxSeconds > 0 && (seconds == 0 || seconds > maxSeconds)) seconds = maxSeconds;
    if (seconds > 0) out_.samples.reserve(static_cast<size_t>(seconds * sampleRate + 4096) * channels);
    // Rounding up keeps a tiny limit from becoming 0, which would mean the whole track: 0.00001 s
    // at 48000 Hz is 0.48 and gives 1 frame.
    if (maxSeconds > 0) maxFrames_ = static_cast<size_t>(std::ceil(maxSeconds * sampleRate));
  }

  DecodedAudio Run(AVFormatContext* input) {
    int read = 0;
    while (!Full() && (read = av_read_frame(input, packet_.get())) >= 0) {
      if (packet_->stream_index == stream_) Send(packet_.get());
      av_packet_unref(packet_.get());
    }
    // At the limit there is nothing more to collect. Otherwise the order counts: the null packet
    // makes the decoder give up its held-back frames, and only then can the resampler hand over
    // its last delayed samples. Without a resampler no frame was decoded.
    if (!Full()) {
      if (read != AVERROR_EOF) Check(read);
      Send(nullptr);
      if (resampler_) Convert(nullptr, 0);
    }
    if (Full()) out_.samples.resize(maxFrames_ * static_cast<size_t>(out_.channels));
    if (out_.samples.empty() && damaged_ > 0)
      throw std::runtime_error("cannot decode the audio file " + name_ + ": the audio data is damaged");
    return std::move(out_);
  }

 private:
  bool Full() const { return maxFrames_ > 0 && out_.frameCount() >= maxFrames_; }

  void Check(int result) const {
    if (result < 0)
      throw std::runtime_error("cannot decode the audio file " + name_ + ": " + FFmpegErrorText(result));
  }

  // A damaged packet is skipped, as players do; the file fails only when nothing decodes.
  void Send(const AVPacket* packet) {
    // Each call takes frames until the decoder wants more input, so the next packet is not turned
    // away with EAGAIN.
    const int sent = avcodec_send_packet(codec_.get(), packet);
    if (sent == AVERROR_INVALIDDATA) {
      ++damaged_;
      return;
    }
    Check(sent);
    for (;;) {
      const int received = avcodec_receive_frame(codec_.get(), frame_.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      if (received == AVERROR_INVALIDDATA) {
        ++damaged_;
        continue;
      }
      Check(received);
      if (!resampler_) OpenResampler(frame_.get());
      Convert(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
      av_frame_unref(frame_.get());
    }
  }

  void OpenResampler(const AVFrame* frame) {
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
      av_channel_layout_default(&in, std::max(1, frame->ch_layout.nb_channels));
    else
      Check(av_channel_layout_copy(&in, &frame->ch_layout));
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, out_.channels);
    SwrContext* raw = nullptr;
    const int made =
        swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, out_.sampleRate, &in,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    const int inChannels = in.nb_channels;
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&outLayout);
    // Owned before the checks, so a throw releases it. The mix has to be set before swr_init,
    // which builds the conversion from it.
    resampler_.reset(raw);
    Check(made);
    SetSimpleMix(inChannels);
    Check(swr_init(resampler_.get()));
  }

  // Mono plays at full level on every channel and a mix to mono averages the channels, as a player
  // does; FFmpeg's default matrices (centre at -3 dB, summed downmix) change the level instead.
  void SetSimpleMix(int inChannels) {
    if (inChannels == out_.channels || (inChannels != 1 && out_.channels != 1)) return;
    // One row per output channel with inChannels values each: mono to stereo gives {1, 1}, six
    // channels to mono give 1/6 each.
    std::vector<double> matrix(static_cast<size_t>(inChannels) * out_.channels,
                               inChannels == 1 ? 1.0 : 1.0 / inChannels);
    Check(swr_set_matrix(resampler_.get(), matrix.data(), inChannels));
  }

  // Appends what the resampler gives for these input samples (none: drain it).
  void Convert(const uint8_t** input, int inputSamples) {
    // This is an upper bound that counts samples the resampler still holds, so the vector is cut
    // back afterwards. The output pointer is taken after the resize, which may move the buffer.
    const int room = swr_get_out_samples(resampler_.get(), inputSamples);
    Check(room);
    const size_t used = out_.samples.size();
    out_.samples.resize(used + static_cast<size_t>(room) * out_.channels);
    auto* output = reinterpret_cast<uint8_t*>(out_.samples.data() + used);
    const int converted = swr_convert(resampler_.get(), &output, room, input, inputSamples);
    Check(converted);
    out_.samples.resize(used + static_cast<size_t>(converted) * out_.channels);
  }

  std::string name_;
  int stream_ = -1;
  CodecContextPtr codec_;
  SwrContextPtr resampler_;
  PacketPtr packet_;
  FramePtr frame_;
  DecodedAudio out_;
  int damaged_ = 0;
  size_t maxFrames_ = 0;  // 0: the whole track
};

}  // namespace

namespace {

// The sound of the window's seconds only, counted from the track's first sample.
void KeepWindow(const MediaWindow& window, DecodedAudio& audio) {
  // The clamps keep first <= end <= frames, so a window past the track's end leaves no samples.
  // The tail is erased first, while end still counts from the track's start: first 96000 and end
  // 240000 keep 144000 frames.
  const auto frames = static_cast<long long>(audio.frameCount());
  const long long first = std::min(frames, window.FirstFrame(audio.sampleRate));
  const long long end = std::clamp(window.EndFrame(audio.sampleRate).value_or(frames), first, frames);
  const auto channels = static_cast<ptrdiff_t>(audio.channels);
  audio.samples.erase(audio.samples.begin() + end * channels, audio.samples.end());
  audio.samples.erase(audio.samples.begin(), audio.samples.begin() + first * channels);
}

}  // namespace

DecodedAudio DecodeAudioFile(const std::string& pathOrFileUrl, int sampleRate, int channels,
                             double maxSeconds) {
  if (sampleRate < 1) throw ArgumentException("The sample rate must be at least 1.", "sampleRate");
  if (channels < 1 || channels > kMaxChannels)
    throw ArgumentException("The channel count must be between 1 and 8.", "channels");
  const std::string path = LocalPath(pathOrFileUrl);
  QuietFFmpegLog();
  InputFormatContextPtr input = OpenInput(path, pathOrFileUrl);
  const std::optional<MediaWindow> window = MediaWindowFor(path);
  // A limit counts from what the session hears first: the window's start, in a windowed track.
  const double decodeSeconds = maxSeconds > 0 && window ? window->start + maxSeconds : maxSeconds;
  // With a window starting at 30 s and a limit of 10 s, 40 s are decoded and KeepWindow drops the
  // first 30. A limit of 0 stays 0.
  Decoder decoder(input.get(), pathOrFileUrl, sampleRate, channels, decodeSeconds);
  DecodedAudio audio = decoder.Run(input.get());
  if (window) KeepWindow(*window, audio);
  return audio;
}

// No decoder is asked for here, so true means that a stream exists, not that DecodeAudioFile can
// decode it.
bool HasAudioStream(const std::string& pathOrFileUrl) {
  try {
    QuietFFmpegLog();
    InputFormatContextPtr input = OpenInput(LocalPath(pathOrFileUrl), pathOrFileUrl);
    return av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace facereel::engine
