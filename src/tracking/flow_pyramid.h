#pragma once
// One frame as pyramidal Lucas-Kanade flow reads it: the grey image's levels, each with its Scharr
// gradients, bordered for the flow's search window. Built once per frame and read by the flow of
// every face in it, and again as the previous frame by the next one; cv::calcOpticalFlowPyrLK given
// the plain images would build both frames' pyramids and gradients anew on every call.
//
// A frame of a phone's size or more (1080 x 1920, 1920 x 1080) is flowed at half its size: its first
// level is the frame shrunk by two (whole 2 x 2 blocks averaged), and one level fewer reaches as far.
// A face there is large enough for the flow's window at half the pixels, and the pyramid then takes
// a quarter of the building. (At 1280 x 720 the quality figures moved both ways, so it stays whole.)
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

namespace facereel {

class FlowPyramid {
 public:
  // The flow's parameters, which the pyramid is built for: its window, and the top level of a frame
  // flowed at its own size.
  static constexpr int kWindow = 21;
  static constexpr int kMaxLevel = 3;
  // Frames whose shorter side has at least this many pixels are flowed at half their size.
  static constexpr int kHalvedFromSide = 1080;

  // Requires: img RGBA, RGB or single-channel (any may be empty). Ensures: the pyramid of img's grey
  //   image (empty for an empty img), with the buffers of the last build kept where the size stays.
  void Build(const cv::Mat& img);

  bool empty() const { return levels_.empty(); }
  cv::Size size() const { return grey_.size(); }
  int type() const { return grey_.type(); }
  // Frame pixels per pixel of the first level (1 or 2), and the top level the flow may use.
  int scale() const { return scale_; }
  int maxLevel() const { return scale_ == 1 ? kMaxLevel : kMaxLevel - 1; }
  // As cv::buildOpticalFlowPyramid lays it out with gradients: level k's image, then its gradients.
  const std::vector<cv::Mat>& levels() const { return levels_; }

 private:
  cv::Mat halved_;  // a large frame shrunk by two, in its own channels
  cv::Mat grey_;
  std::vector<cv::Mat> levels_;
  int scale_ = 1;
};

// Hands out a pyramid for each new frame, built into the buffers of one that nobody holds any more.
// In steady flow that is two pyramids: the frame's and the previous one, which the filters still hold
// while the next is built. Not thread-safe: Build runs while no filter takes or drops a pyramid.
class FlowPyramidPool {
 public:
  std::shared_ptr<const FlowPyramid> Build(const cv::Mat& img);
  // A pyramid nobody but the pool holds, for the caller to build into (on another thread, say) before
  // anyone reads it; the pool does not build into it while the caller holds it.
  std::shared_ptr<FlowPyramid> Free();

 private:
  std::vector<std::shared_ptr<FlowPyramid>> pyramids_;
};

}  // namespace facereel
