#include "tracking/flow_pyramid.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace facereel {

void FlowPyramid::Build(const cv::Mat& img) {
  if (img.empty()) {
    grey_ = cv::Mat();
    levels_.clear();
    return;
  }
  scale_ = std::min(img.cols, img.rows) >= kHalvedFromSide ? 2 : 1;
  const cv::Mat* source = &img;
  if (scale_ == 2) {
    // An odd last row or column is left out, so every block is whole.
    cv::resize(img(cv::Rect(0, 0, img.cols / 2 * 2, img.rows / 2 * 2)), halved_,
               cv::Size(img.cols / 2, img.rows / 2), 0, 0, cv::INTER_AREA);
    source = &halved_;
  }
  if (source->channels() == 4)
    cv::cvtColor(*source, grey_, cv::COLOR_RGBA2GRAY);
  else if (source->channels() == 3)
    cv::cvtColor(*source, grey_, cv::COLOR_RGB2GRAY);
  else
    source->copyTo(grey_);
  // The first level is the grey image copied inside a border of reflected pixels (the library's own
  // border for the flow). Its reuse of an input that already has room around it would take that room
  // as image and leave it as it was.
  cv::buildOpticalFlowPyramid(grey_, levels_, cv::Size(kWindow, kWindow), maxLevel(), true,
                              cv::BORDER_REFLECT_101, cv::BORDER_CONSTANT, false);
}

std::shared_ptr<const FlowPyramid> FlowPyramidPool::Build(const cv::Mat& img) {
  std::shared_ptr<FlowPyramid> pyramid = Free();
  pyramid->Build(img);
  return pyramid;
}

std::shared_ptr<FlowPyramid> FlowPyramidPool::Free() {
  // Only the pool holds a free pyramid. One free pyramid is kept for the next frame; others, left
  // from frames when more faces were followed, go.
  auto free =
      std::find_if(pyramids_.begin(), pyramids_.end(), [](const auto& p) { return p.use_count() == 1; });
  if (free == pyramids_.end()) free = pyramids_.insert(pyramids_.end(), std::make_shared<FlowPyramid>());
  std::shared_ptr<FlowPyramid> pyramid = *free;
  pyramids_.erase(std::remove_if(pyramids_.begin(), pyramids_.end(),
                                 [&](const auto& p) { return p != pyramid && p.use_count() == 1; }),
                  pyramids_.end());
  return pyramid;
}

}  // namespace facereel
