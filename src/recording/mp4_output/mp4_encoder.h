#pragma once
// The native MP4 encoder: the settings of one recording (H.264 video, AAC audio, unless an output
// format asks for another container and codecs) and the FFmpeg encoders made from them. Recorders
// take an MP4Encoder and open its encoders for their file.
#include "engine/core/frame_rate.h"
#include "engine/media/ffmpeg_error.h"
#include "recording/mp4_output/output_format.h"

namespace facereel {

class MP4Encoder {
 public:
  // Requires width, height >= 2 (an odd size is rounded down to even, as H.264 in 4:2:0 needs),
  // frameRate at least 1 frame per second, bitRate >= 1 (bit/s), keyframeInterval >= 1 (seconds), sampleRate
  // >= 0 (Hz), channelCount in 0..8. A sample rate or channel count of 0 means a file without sound. Throws
  // engine::ArgumentException naming the offending argument. The output format decides the
  // container and codecs; its quality, when it names one, replaces bitRate. Requires a format that
  // CheckOutputFormat accepts (engine::ArgumentException otherwise).
  MP4Encoder(int width, int height, engine::FrameRate frameRate, int bitRate, int keyframeInterval,
             int sampleRate, int channelCount, OutputFormat output = {});

  int width() const { return width_; }
  int height() const { return height_; }
  engine::FrameRate frameRate() const { return frameRate_; }
  int bitRate() const { return bitRate_; }
  int keyframeInterval() const { return keyframeInterval_; }
  int sampleRate() const { return sampleRate_; }
  int channelCount() const { return channelCount_; }
  const OutputFormat& output() const { return output_; }
  // A sound track in the file: encoded from the samples committed, or copied from a file.
  bool hasAudio() const { return HasSound(output_.container) && sampleRate_ > 0 && channelCount_ > 0; }
  bool copiesAudio() const { return hasAudio() && !output_.copyAudioFrom.empty(); }

  // An opened encoder of the output's codec (libx264 by default) for width x height frames, time
  // base 1 / frameRate, one key frame every keyframeInterval seconds: yuv420p (BT.709, limited
  // range), or for GIF palette frames. globalHeader asks for the codec headers out of band, as MP4
  // wants. Throws engine::FFmpegError when the encoder is missing or refuses.
  engine::CodecContextPtr OpenVideoEncoder(bool globalHeader) const;
  // Requires hasAudio(). An opened AAC (or Opus) encoder taking float frames, time base
  // 1 / sampleRate. Throws engine::FFmpegError, e.g. for a sample rate the codec does not support.
  engine::CodecContextPtr OpenAudioEncoder(bool globalHeader) const;

 private:
  // The output's rate factor or bit rate (else the controller's bit rate) and its preset.
  void SetQuality(AVCodecContext& context) const;

  int width_;
  int height_;
  engine::FrameRate frameRate_;
  int bitRate_;
  int keyframeInterval_;
  int sampleRate_;
  int channelCount_;
  OutputFormat output_;
};

}  // namespace facereel
