#pragma once
// Turns a clip's RGB24 frames into palette frames for GIF, with one palette made for the whole clip
// (FFmpeg's palettegen and paletteuse). The palette needs every frame, so the frames are held until
// Finish and come out then: memory grows with the clip, as with ffmpeg's own two-filter GIF recipe.
#include <functional>
#include <memory>

#include "engine/core/frame_rate.h"
#include "engine/media/ffmpeg_error.h"

namespace facereel {

class PaletteFilter {
 public:
  using Sink = std::function<void(AVFrame*)>;
  // The palette frames go to `sink`, in order. Throws engine::FFmpegError when the filters cannot be
  // set up.
  PaletteFilter(int width, int height, engine::FrameRate frameRate, Sink sink);
  ~PaletteFilter();
  PaletteFilter(const PaletteFilter&) = delete;
  PaletteFilter& operator=(const PaletteFilter&) = delete;

  // Takes a reference to an RGB24 frame of the given size, pts in frames.
  void Push(AVFrame* rgb);
  // No more frames: the palette frames still held go to the sink.
  void Finish();

 private:
  void Drain();
  Sink sink_;
  struct Graph;
  std::unique_ptr<Graph> graph_;
};

}  // namespace facereel
