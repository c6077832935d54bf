/*
 * Finds the best audio stream of a file and moves its packets to an output container, shifting
 * their times so that the window's start becomes zero. Comparisons are made in the source's time
 * base, and times are converted to the output stream's only on writing. The output's header has to
 * be written between construction and the first CopyUntil, whose calls should come with growing
 * times.
 */
#include "recording/mp4_output/audio_packet_copy.h"

#include <cmath>

#include "engine/media/media_window.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace facereel {

using engine::CheckFFmpeg;

AudioPacketCopy::AudioPacketCopy(const std::string& file, AVFormatContext* output)
    : output_(output), packet_(engine::MakePacket()) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw = nullptr;
  // The prefix makes FFmpeg take the name as a local path even when it contains a colon.
  const int opened = avformat_open_input(&raw, ("file:" + file).c_str(), nullptr, &options);
  av_dict_free(&options);
  CheckFFmpeg(opened, "cannot open " + file + " to copy its sound");
  input_.reset(raw);
  CheckFFmpeg(avformat_find_stream_info(input_.get(), nullptr), "cannot read " + file);
  const int index = CheckFFmpeg(av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0),
                                file + " has no sound track to copy");
  source_ = input_->streams[index];
  for (unsigned i = 0; i < input_->nb_streams; ++i)
    if (static_cast<int>(i) != index) input_->streams[i]->discard = AVDISCARD_ALL;

  const AVRational base = source_->time_base;
  // The container's start is in microseconds. With base 1/48000, a start of 500000 becomes 24000,
  // and a window start of 2 s gives zero_ = 24000 + 96000 = 120000.
  const int64_t fileStart = input_->start_time == AV_NOPTS_VALUE
                                ? 0
                                : av_rescale_q(input_->start_time, AVRational{1, AV_TIME_BASE}, base);
  const auto toStream = [&](double seconds) {
    return fileStart + static_cast<int64_t>(std::llround(seconds * base.den / base.num));
  };
  const std::optional<engine::MediaWindow> window = engine::MediaWindowFor(file);
  zero_ = toStream(window ? window->start : 0.0);
  if (window && window->end) end_ = toStream(*window->end);
  // The seek lands at or before zero_; ReadNext drops the packets in between.
  if (window && window->start > 0)
    CheckFFmpeg(av_seek_frame(input_.get(), index, zero_, AVSEEK_FLAG_BACKWARD), "cannot seek in " + file);

  stream_ = avformat_new_stream(output, nullptr);
  if (!stream_) throw engine::FFmpegError(AVERROR(ENOMEM), "cannot add the sound track to the recording");
  CheckFFmpeg(avcodec_parameters_copy(stream_->codecpar, source_->codecpar),
              "cannot describe the sound track");
  stream_->codecpar->codec_tag = 0;  // the output container's own tag for the codec
  stream_->time_base = base;
}

bool AudioPacketCopy::ReadNext() {
  for (;;) {
    av_packet_unref(packet_.get());
    // End of file and a read error both end the copy.
    if (av_read_frame(input_.get(), packet_.get()) < 0) return false;
    if (packet_->stream_index != source_->index || packet_->pts == AV_NOPTS_VALUE) continue;
    // Packets before the window (or the encoder's lead-in before the track's start) are left out;
    // time zero stays the picture's.
    if (packet_->pts < zero_) continue;
    return packet_->pts < end_;
  }
}

void AudioPacketCopy::CopyUntil(double seconds) {
  const AVRational base = source_->time_base;
  const int64_t until = zero_ + static_cast<int64_t>(std::llround(seconds * base.den / base.num));
  while (!ended_) {
    // A packet too late for this call stays in packet_ with pending_ set, so the next call starts
    // with it instead of reading past it.
    if (!pending_ && !(pending_ = ReadNext())) {
      ended_ = true;
      return;
    }
    if (packet_->pts >= until) return;
    pending_ = false;
    packet_->pts -= zero_;
    // A kept packet has pts >= zero_, but its dts may lie earlier; the clamp keeps it from going
    // negative.
    if (packet_->dts != AV_NOPTS_VALUE) packet_->dts = std::max<int64_t>(packet_->dts - zero_, 0);
    packet_->pos = -1;
    av_packet_rescale_ts(packet_.get(), base, stream_->time_base);
    packet_->stream_index = stream_->index;
    // The call takes over the packet's data and leaves packet_ blank for the next read.
    CheckFFmpeg(av_interleaved_write_frame(output_, packet_.get()),
                "cannot write the sound to the recording");
  }
}

}  // namespace facereel
