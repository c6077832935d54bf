#pragma once
// Scene cuts in a run of frames: a frame whose thumbnail (ShrinkArea to 32 x 24) changed from the last
// frame's by more than a threshold (the mean change of its channels, 0..1). A pan or a zoom moves the
// thumbnail a little, a cut replaces it. Part of the detection schedule; main thread.
//
//   SceneCuts cuts;
//   if (cuts.IsCut(frame, nullptr, 0.3f)) ...   // every frame, in order
#include <opencv2/core.hpp>

namespace facereel {

class SceneCuts {
 public:
  static constexpr int kThumbnailWidth = 32, kThumbnailHeight = 24;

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
