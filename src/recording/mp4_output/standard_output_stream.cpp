#include "recording/mp4_output/standard_output_stream.h"

#include <atomic>

#include "engine/media/ffmpeg_error.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace facereel {
namespace {

using engine::CheckFFmpeg;

std::atomic<bool> claimed{false};

void CheckWritten(AVIOContext* pipe) {
  avio_flush(pipe);
  CheckFFmpeg(pipe->error, "cannot write the video to standard output");
}

}  // namespace

StandardOutputStream::StandardOutputStream(AVFormatContext* format, bool gatherUntilFinished)
    : format_(format), gathering_(gatherUntilFinished) {
  if (claimed.exchange(true))
    throw engine::FFmpegError(AVERROR(EBUSY),
                              "standard output carries one recording, and this session has sent one there");
  AVIOContext* pipe = nullptr;
  CheckFFmpeg(avio_open(&pipe, "pipe:1", AVIO_FLAG_WRITE), "cannot open standard output");
  pipe_.reset(pipe);
  if (gathering_) {
    CheckFFmpeg(avio_open_dyn_buf(&format_->pb), "cannot allocate the video's buffer");
    return;
  }
  format_->pb = pipe_.get();
  // A reader on the pipe gets each fragment as soon as the muxer has made it.
  format_->flush_packets = 1;
}

StandardOutputStream::~StandardOutputStream() {
  if (gathering_ && format_->pb) {
    uint8_t* gathered = nullptr;
    avio_close_dyn_buf(format_->pb, &gathered);
    av_free(gathered);
  }
  format_->pb = nullptr;
}

void StandardOutputStream::PipeCloser::operator()(AVIOContext* pipe) const {
  avio_closep(&pipe);  // "pipe:1" leaves the descriptor open
}

void StandardOutputStream::Flush() {
  if (!gathering_) CheckWritten(pipe_.get());
}

void StandardOutputStream::Finish() {
  if (gathering_) {
    // The whole of what was written: the muxer may have left its position short of the end, where
    // closing the buffer would put its padding.
    uint8_t* gathered = nullptr;
    const int size = avio_get_dyn_buf(format_->pb, &gathered);
    avio_write(pipe_.get(), gathered, size);
  }
  CheckWritten(pipe_.get());
}

}  // namespace facereel
