#pragma once
// Scene cuts in a run of frames: a frame whose thumbnail (ShrinkArea to ThumbnailSize) changed from the
// last frame's by more than a threshold (the mean change of its channels, 0..1). A pan or a zoom moves the
// thumbnail a little, a cut replaces it. Part of the detection schedule; main thread.
//
//   SceneCuts cuts;
//   if (cuts.IsCut(frame, nullptr, 0.3f)) ...   // every frame, in order
#include <opencv2/core.hpp>

namespace facereel {

class SceneCuts {
 public:
  // 32 x 24, or 24 x 32 for a portrait frame: a phone's 1080 x 1920 then shrinks by whole blocks of
  // 45 x 60 pixels in one pass, where 32 x 24 took the library's general area resize (8 ms a frame).
  static cv::Size ThumbnailSize(cv::Size frame);

  // Whether `frame` differs from the frame given before by more than `threshold`; never for the first
  // frame (after Reset). `ahead`: the frame's thumbnail when the look-ahead made it, else null; its
  // buffer is swapped for one of ours, to be filled again.
  bool IsCut(const cv::Mat& frame, cv::Mat* ahead, float threshold);
  // Forgets the frame before, so that the next frame is no cut.
  void Reset() { last_.release(); }

 private:
  cv::Mat thumbnail_, last_;
};

}  // namespace facereel
