#pragma once
// A file's sound track copied into a recording packet for packet, without decoding it: the part of a
// MediaWindow registered for the file, with the window's start as the recording's time zero.
#include <cstdint>
#include <string>

#include "engine/media/ffmpeg_error.h"

struct AVStream;

namespace facereel {

class AudioPacketCopy {
 public:
  // Opens `file`'s main sound track and adds a stream of its codec to `output` (before its header is
  // written). Throws engine::FFmpegError when the file or its sound track cannot be read.
  AudioPacketCopy(const std::string& file, AVFormatContext* output);

  // Writes (interleaved) the packets that start before `seconds` from time zero and within the window.
  void CopyUntil(double seconds);

 private:
  bool ReadNext();

  engine::InputFormatContextPtr input_;
  AVFormatContext* output_;  // not owned
  AVStream* source_ = nullptr;
  AVStream* stream_ = nullptr;  // owned by output_
  engine::PacketPtr packet_;
  bool pending_ = false;  // packet_ holds the next packet, not yet written
  bool ended_ = false;
  int64_t zero_ = 0;         // the window's start, in the source's time base
  int64_t end_ = INT64_MAX;  // the window's end, in the source's time base
};

}  // namespace facereel
