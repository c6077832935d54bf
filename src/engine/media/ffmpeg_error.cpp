/*
 * Turns negative FFmpeg codes into exceptions and pairs each FFmpeg object with the call that
 * releases it. CheckFFmpeg hands back results of zero or more, so it can wrap a call in place.
 * MakeFrame and MakePacket throw the same error type when allocation gives null, so their callers
 * need no null check.
 */
#include "engine/media/ffmpeg_error.h"

#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace facereel::engine {

std::string FFmpegErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // For a code it doesn't know, av_strerror still writes a generic text, so its result needs no
  // check.
  av_strerror(code, text, sizeof text);
  return text;
}

namespace {
std::string Describe(int code, std::string_view context) {
  std::string text(context);
  text.append(": ").append(FFmpegErrorText(code));
  return text;
}
}  // namespace

FFmpegError::FFmpegError(int code, std::string_view context)
    : std::runtime_error(Describe(code, context)), code_(code) {}

int CheckFFmpeg(int result, std::string_view context) {
  if (result < 0) throw FFmpegError(result, context);
  return result;
}

void OutputFormatContextDeleter::operator()(AVFormatContext* context) const {
  // avformat_free_context does not close pb, so the file is closed first. Formats flagged
  // AVFMT_NOFILE have no file opened through pb.
  if (context->pb && context->oformat && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
  avformat_free_context(context);
}

void InputFormatContextDeleter::operator()(AVFormatContext* context) const {
  // FFmpeg sets the pointer it is given to null; here that is only this parameter, not the owning
  // pointer's member.
  avformat_close_input(&context);
}

void CodecContextDeleter::operator()(AVCodecContext* context) const {
  avcodec_free_context(&context);
}

void FrameDeleter::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}

void PacketDeleter::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

void SwsContextDeleter::operator()(SwsContext* context) const {
  sws_freeContext(context);
}

void SwrContextDeleter::operator()(SwrContext* context) const {
  swr_free(&context);
}

void QuietFFmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    // AV_LOG_INFO is FFmpeg's default, so another level was set by the process and stays.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
  });
}

FramePtr MakeFrame() {
  FramePtr frame(av_frame_alloc());
  if (!frame) throw FFmpegError(AVERROR(ENOMEM), "cannot allocate a frame");
  return frame;
}

PacketPtr MakePacket() {
  PacketPtr packet(av_packet_alloc());
  if (!packet) throw FFmpegError(AVERROR(ENOMEM), "cannot allocate a packet");
  return packet;
}

}  // namespace facereel::engine
