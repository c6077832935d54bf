#pragma once
// A recording's bytes on their way to standard output as the muxer makes them, with nothing kept on
// disk: written through FFmpeg's "pipe:1" and flushed after every packet, or, for a muxer that goes
// back into what it wrote when it finishes, gathered in memory and written in one go at the end.
// Standard output carries one recording per process: a second one would add its bytes to the first's.
#include <memory>

struct AVFormatContext;
struct AVIOContext;

namespace facereel {

class StandardOutputStream {
 public:
  // Claims standard output and makes it format's output (format->pb); format must outlive this.
  // gatherUntilFinished: the bytes stay in memory until Finish. Throws engine::FFmpegError when a
  // recording of this process has claimed standard output before, or it cannot be opened.
  StandardOutputStream(AVFormatContext* format, bool gatherUntilFinished);
  // Detaches from the format; what is still gathered in memory is dropped.
  ~StandardOutputStream();
  StandardOutputStream(const StandardOutputStream&) = delete;
  StandardOutputStream& operator=(const StandardOutputStream&) = delete;

  // Sends what the muxer has written so far. Throws engine::FFmpegError when the write fails (with
  // AVERROR(EPIPE) when the reader has closed its end).
  void Flush();
  // After the muxer's trailer: writes what was gathered and flushes. Throws as Flush does.
  void Finish();

 private:
  struct PipeCloser {
    void operator()(AVIOContext* pipe) const;
  };

  AVFormatContext* format_;
  std::unique_ptr<AVIOContext, PipeCloser> pipe_;  // "pipe:1"
  bool gathering_;                                 // format_->pb is a memory buffer until Finish
};

}  // namespace facereel
