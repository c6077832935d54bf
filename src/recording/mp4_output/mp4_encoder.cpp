#include "recording/mp4_output/mp4_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/thread_budget.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace facereel {
namespace {

// Speed first: the recorder must keep up with the frames a session composes.
constexpr const char* kVideoPreset = "superfast";
constexpr int kAudioBitRatePerChannel = 64000;
constexpr int kMaxChannels = 8;

void Require(bool condition, const char* message, const char* paramName) {
  if (!condition) throw engine::ArgumentException(message, paramName);
}

engine::CodecContextPtr AllocateContext(const AVCodec* codec, const std::string& what) {
  if (!codec)
    throw engine::FFmpegError(AVERROR_ENCODER_NOT_FOUND, "the " + what + " encoder is not available");
  engine::CodecContextPtr context(avcodec_alloc_context3(codec));
  if (!context) throw engine::FFmpegError(AVERROR(ENOMEM), "cannot allocate the " + what + " encoder");
  return context;
}

// The sound codec an encoded track gets: the one asked for, else the container's usual one.
AudioCodec AudioCodecOf(const OutputFormat& output) {
  if (output.audioCodec && *output.audioCodec != AudioCodec::Copy) return *output.audioCodec;
  return output.container == Container::Webm ? AudioCodec::Opus : AudioCodec::Aac;
}

// Planar float where the encoder takes it (AAC), else interleaved float (libopus).
AVSampleFormat FloatFormatOf(const AVCodec* codec) {
  for (const AVSampleFormat* format = codec->sample_fmts; format && *format != AV_SAMPLE_FMT_NONE; ++format)
    if (*format == AV_SAMPLE_FMT_FLTP) return AV_SAMPLE_FMT_FLTP;
  return AV_SAMPLE_FMT_FLT;
}

}  // namespace

void MP4Encoder::SetQuality(AVCodecContext& context) const {
  void* options = context.priv_data;
  const std::optional<CrfRange> crf = CrfRangeOf(output_.codec);
  if (!crf) return;  // GIF and WebP: the encoder's own quality
  if (!output_.crf) context.bit_rate = output_.bitRate.value_or(bitRate_);
  if (output_.crf) av_opt_set_int(options, "crf", *output_.crf, 0);
  switch (output_.codec) {
    case VideoCodec::H264:
    case VideoCodec::Hevc:
      av_opt_set(options, "preset", output_.preset.empty() ? kVideoPreset : output_.preset.c_str(), 0);
      if (output_.codec == VideoCodec::Hevc) av_opt_set(options, "x265-params", "log-level=error", 0);
      break;
    case VideoCodec::Vp9:
      av_opt_set(options, "deadline", output_.preset.empty() ? "realtime" : output_.preset.c_str(), 0);
      av_opt_set_int(options, "cpu-used", 8, 0);
      av_opt_set_int(options, "row-mt", 1, 0);
      if (output_.crf) context.bit_rate = 0;  // constant quality
      break;
    case VideoCodec::Av1:
      // SVT-AV1 writes its notes straight to the terminal unless told to keep to errors.
      setenv("SVT_LOG", "1", 0);
      av_opt_set(options, "preset", output_.preset.empty() ? "10" : output_.preset.c_str(), 0);
      break;
    default:
      break;
  }
}

// The settings in the order the recorders pass them; each is range-checked, and a wrong one named in
// the exception.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
MP4Encoder::MP4Encoder(int width, int height, engine::FrameRate frameRate, int bitRate, int keyframeInterval,
                       int sampleRate, int channelCount, OutputFormat output)
    : width_(width & ~1),
      height_(height & ~1),
      frameRate_(frameRate),
      bitRate_(bitRate),
      keyframeInterval_(keyframeInterval),
      sampleRate_(sampleRate),
      channelCount_(channelCount),
      output_(std::move(output)) {
  Require(width >= 2, "The width must be at least 2.", "width");
  Require(height >= 2, "The height must be at least 2.", "height");
  Require(frameRate.num >= 1 && frameRate.den >= 1 && frameRate.num >= frameRate.den,
          "The frame rate must be at least 1.", "frameRate");
  Require(bitRate >= 1, "The bit rate must be positive.", "bitRate");
  Require(keyframeInterval >= 1, "The key-frame interval must be at least 1 second.", "keyframeInterval");
  Require(sampleRate >= 0, "The sample rate must not be negative.", "sampleRate");
  Require(channelCount >= 0 && channelCount <= kMaxChannels, "The channel count must be between 0 and 8.",
          "channelCount");
  if (auto problem = CheckOutputFormat(output_)) throw engine::ArgumentException(*problem, "output");
}

engine::CodecContextPtr MP4Encoder::OpenVideoEncoder(bool globalHeader) const {
  const std::string encoder = EncoderName(output_.codec);
  auto context = AllocateContext(avcodec_find_encoder_by_name(encoder.c_str()), encoder);
  context->width = width_;
  context->height = height_;
  context->pix_fmt = output_.codec == VideoCodec::Gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
  context->time_base = AVRational{frameRate_.den, frameRate_.num};
  context->framerate = AVRational{frameRate_.num, frameRate_.den};
  context->sample_aspect_ratio = AVRational{1, 1};
  context->gop_size = static_cast<int>(std::lround(keyframeInterval_ * frameRate_.fps()));
  context->colorspace = AVCOL_SPC_BT709;
  context->color_primaries = AVCOL_PRI_BT709;
  context->color_trc = AVCOL_TRC_BT709;
  context->color_range = AVCOL_RANGE_MPEG;
  // libx264's own choice (one and a half frame threads per core) holds about 20 MB per thread at
  // 720 x 1280; four threads already encode several times faster than the compositor draws. The
  // count shapes the stream (frame threads see their neighbours' statistics later), so a file is the
  // same on every machine with as many usable cores, up to four.
  context->thread_count = engine::ThreadBudget::Current().encoderThreads;
  if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  SetQuality(*context);
  engine::CheckFFmpeg(avcodec_open2(context.get(), nullptr, nullptr),
                      "cannot open the " + encoder + " encoder for " + std::to_string(width_) + " x " +
                          std::to_string(height_) + " at " + std::to_string(frameRate_.fps()) + " fps");
  return context;
}

engine::CodecContextPtr MP4Encoder::OpenAudioEncoder(bool globalHeader) const {
  if (!hasAudio()) throw engine::ArgumentException("The encoder has no audio.", "sampleRate");
  const AudioCodec codec = AudioCodecOf(output_);
  const std::string name = EncoderName(codec);
  const AVCodec* found = avcodec_find_encoder_by_name(name.c_str());
  auto context = AllocateContext(found, name);
  context->sample_fmt = FloatFormatOf(found);
  context->sample_rate = sampleRate_;
  av_channel_layout_default(&context->ch_layout, channelCount_);
  context->bit_rate =
      output_.audioBitRate.value_or(static_cast<int64_t>(kAudioBitRatePerChannel) * channelCount_);
  context->time_base = AVRational{1, sampleRate_};
  if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  engine::CheckFFmpeg(avcodec_open2(context.get(), nullptr, nullptr),
                      "cannot open the " + name + " encoder for " + std::to_string(sampleRate_) + " Hz, " +
                          std::to_string(channelCount_) + " channels");
  return context;
}

}  // namespace facereel
