#pragma once
// FFmpeg at the boundary: one error type for every negative FFmpeg result, and owning pointers that
// release each FFmpeg object with its own free function. Callers need no FFmpeg header to hold them.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace facereel::engine {

// what() is "<context>: <FFmpeg's text for code>"; code() is the negative FFmpeg code.
class FFmpegError : public std::runtime_error {
 public:
  FFmpegError(int code, std::string_view context);
  int code() const { return code_; }

 private:
  int code_;
};

// Returns result when it is >= 0; throws FFmpegError(result, context) otherwise.
int CheckFFmpeg(int result, std::string_view context);

// FFmpeg's text for an error code, e.g. "No such file or directory".
std::string FFmpegErrorText(int code);

struct OutputFormatContextDeleter {
  void operator()(AVFormatContext* context) const;  // closes the file it writes, then frees
};
struct InputFormatContextDeleter {
  void operator()(AVFormatContext* context) const;  // avformat_close_input
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const;
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const;
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const;
};
struct SwsContextDeleter {
  void operator()(SwsContext* context) const;
};
struct SwrContextDeleter {
  void operator()(SwrContext* context) const;
};

using OutputFormatContextPtr = std::unique_ptr<AVFormatContext, OutputFormatContextDeleter>;
using InputFormatContextPtr = std::unique_ptr<AVFormatContext, InputFormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

// Lowers FFmpeg's console log to errors, unless the process chose a level of its own: encoder
// statistics and notes are noise around a render. Errors reach callers as FFmpegError anyway.
void QuietFFmpegLog();

// Allocating constructors; each throws FFmpegError(AVERROR(ENOMEM)) when FFmpeg returns nothing.
FramePtr MakeFrame();
PacketPtr MakePacket();

}  // namespace facereel::engine
