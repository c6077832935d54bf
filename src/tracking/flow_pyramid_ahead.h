#pragma once
// Builds the next frame's flow pyramid on a thread of its own while the frame loop finishes the frame
// before (its masks, its drawing, its recording), so that the next frame's flows need not wait for
// it. One build at a time; the frame loop takes it by frame index and gets nothing for any other
// frame, nor for another image than the one the build read.
//
//   ahead.Start(index + 1, nextFrame, pool.Free());
//   ...
//   if (auto pyramid = ahead.Take(index + 1, frame)) ...   // else build it here
#include <condition_variable>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>

#include "engine/core/float_mode.h"
#include "tracking/flow_pyramid.h"

namespace facereel {

class FlowPyramidAhead {
 public:
  FlowPyramidAhead();
  ~FlowPyramidAhead();
  FlowPyramidAhead(const FlowPyramidAhead&) = delete;
  FlowPyramidAhead& operator=(const FlowPyramidAhead&) = delete;

  // Starts building frame `index`'s pyramid from `img` into `into`, dropping a build not taken.
  // Requires: nobody writes img's pixels or uses `into` until the build is taken or dropped.
  void Start(long long index, cv::Mat img, std::shared_ptr<FlowPyramid> into);

  // Waits for the build, which it hands over when it was of frame `index` from img's pixels and
  // succeeded; otherwise drops it and returns nullptr. Either way no build is left.
  std::shared_ptr<const FlowPyramid> Take(long long index, const cv::Mat& img);

  // Waits for and drops a build of any frame but `index`: for a caller about to hand the other frames'
  // buffers on to be written to.
  void DropUnless(long long index);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;  // a build was started and not yet finished
  bool held_ = false;     // a build was started and not yet taken or dropped
  bool built_ = false;    // the last build succeeded
  bool stopping_ = false;
  long long index_ = -1;
  cv::Mat img_;
  std::shared_ptr<FlowPyramid> pyramid_;
  engine::FloatMode floatMode_ = 0;  // the caller's, so the pyramid is the one it would build itself
  std::thread thread_;               // last: it starts once everything above exists
};

}  // namespace facereel
