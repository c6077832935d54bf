#pragma once
// Encodes RGB frames and interleaved float samples into one MP4 file with FFmpeg (or into the
// container and codecs the encoder's output format names, to standard output when it says so; its
// sound may instead be copied from a file). Not thread-safe: one thread drives a writer from
// construction to Finish.
#include "engine/media/ffmpeg_error.h"
#include "recording/mp4_output/audio_packet_copy.h"
#include "recording/mp4_output/mp4_encoder.h"
#include "recording/mp4_output/palette_filter.h"
#include "recording/mp4_output/standard_output_stream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct AVStream;

namespace facereel {

class MP4Writer {
 public:
  // Opens the encoders, creates or truncates `file` and writes the file's header; with an output
  // format for standard output, claims it instead (see StandardOutputStream: `file` is not used) and
  // sends the header at once. Frames given to WriteVideo are frameWidth x frameHeight RGB24 (top row
  // first, packed) and are scaled to the encoder's size when it differs. Throws engine::FFmpegError.
  MP4Writer(const MP4Encoder& encoder, int frameWidth, int frameHeight, const std::string& file);

  // A sound track that the samples written go into (not one copied from a file).
  bool hasAudio() const { return audio_ != nullptr; }
  // At least one frame was given to WriteVideo.
  bool hasVideo() const { return videoEndPts_ > 0; }

  // Requires rgb.size() == frameWidth * frameHeight * 3 and pts (in frames) above the previous one.
  void WriteVideo(std::span<const uint8_t> rgb, int64_t pts);
  // Appends interleaved samples to the sound track, right after the previous ones; an incomplete
  // sample frame waits for the rest. Does nothing without audio.
  void WriteAudio(std::span<const float> interleaved);
  // Appends sampleFrames of silence.
  void WriteSilence(int64_t sampleFrames);

  // Drains both encoders, writes the trailer and closes the file (or sends the rest of the stream).
  // Nothing may be written after it.
  void Finish();

 private:
  void WritePendingAudio(bool finalFrame);
  void FillAudioFrame(const float* interleaved, int samples);
  void EncodeVideo(const AVFrame* frame);
  void Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);

  int frameWidth_;
  int frameHeight_;
  engine::OutputFormatContextPtr format_;
  engine::CodecContextPtr video_;
  engine::CodecContextPtr audio_;
  AVStream* videoStream_ = nullptr;         // owned by format_
  AVStream* audioStream_ = nullptr;         // owned by format_
  engine::SwsContextPtr scaler_;            // only when frames need scaling to the encoder's size
  std::unique_ptr<PaletteFilter> palette_;  // GIF: RGB frames become palette frames
  std::unique_ptr<AudioPacketCopy> copy_;   // a sound track copied from a file
  double frameSeconds_ = 0;
  int64_t videoEndPts_ = 0;  // the pts after the last frame written
  engine::FramePtr videoFrame_;
  engine::FramePtr audioFrame_;
  engine::PacketPtr packet_;
  std::unique_ptr<StandardOutputStream> stream_;  // after format_: it detaches from format_ first
  std::vector<float> pendingAudio_;               // interleaved, less than one encoder frame once drained
  int channels_ = 0;
  int audioFrameSize_ = 0;
  int64_t audioPts_ = 0;
};

}  // namespace facereel
