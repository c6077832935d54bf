#pragma once
// The native MP4 encoder: the settings of one recording (H.264 video, AAC audio) and the FFmpeg
// encoders made from them. Recorders take an MP4Encoder and open its encoders for their file.
#include "engine/ffmpeg_error.h"
#include "engine/frame_rate.h"

namespace facereel {

class MP4Encoder {
 public:
  // Requires width, height >= 2 (an odd size is rounded down to even, as H.264 in 4:2:0 needs),
  // frameRate at least 1 frame per second, bitRate >= 1 (bit/s), keyframeInterval >= 1 (seconds), sampleRate
  // >= 0 (Hz), channelCount in 0..8. A sample rate or channel count of 0 means a file without sound. Throws
  // engine::ArgumentException naming the offending argument.
  MP4Encoder(int width, int height, engine::FrameRate frameRate, int bitRate, int keyframeInterval,
             int sampleRate, int channelCount);

  int width() const { return width_; }
  int height() const { return height_; }
  engine::FrameRate frameRate() const { return frameRate_; }
  int bitRate() const { return bitRate_; }
  int keyframeInterval() const { return keyframeInterval_; }
  int sampleRate() const { return sampleRate_; }
  int channelCount() const { return channelCount_; }
  bool hasAudio() const { return sampleRate_ > 0 && channelCount_ > 0; }

  // An opened libx264 encoder for width x height yuv420p (BT.709, limited range) frames, time base
  // 1 / frameRate, one key frame every keyframeInterval seconds. globalHeader asks for the codec
  // headers out of band, as MP4 wants. Throws engine::FFmpegError when libx264 is missing or refuses.
  engine::CodecContextPtr OpenVideoEncoder(bool globalHeader) const;
  // Requires hasAudio(). An opened AAC encoder taking planar float frames, time base 1 / sampleRate.
  // Throws engine::FFmpegError, e.g. for a sample rate AAC does not support.
  engine::CodecContextPtr OpenAudioEncoder(bool globalHeader) const;

 private:
  int width_;
  int height_;
  engine::FrameRate frameRate_;
  int bitRate_;
  int keyframeInterval_;
  int sampleRate_;
  int channelCount_;
};

}  // namespace facereel
