/*
 * Gives the short name FFmpeg registers a container's muxer under, which is "matroska" for Mkv; a
 * value outside the enum ends at "mp4".
 */
#pragma once
// FFmpeg's muxer for each container.
#include "recording/mp4_output/output_format.h"

namespace facereel {

constexpr const char* MuxerName(Container container) {
  switch (container) {
    case Container::Mp4:
      return "mp4";
    case Container::Mov:
      return "mov";
    case Container::Mkv:
      return "matroska";
    case Container::Webm:
      return "webm";
    case Container::Gif:
      return "gif";
    case Container::Webp:
      return "webp";
  }
  return "mp4";
}

}  // namespace facereel
