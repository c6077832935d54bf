#pragma once
// Shrinking an 8-bit image by averaging, as the compositor does to every frame (the scene-cut
// thumbnail, BlazeFace's view of the whole frame).
#include <opencv2/core.hpp>

namespace facereel {

// Requires: src 8-bit with 1 to 4 channels, size not larger than src's. Ensures: dst as
//   cv::resize(src, dst, size, 0, 0, cv::INTER_AREA) makes it, to the bit (dst is written in place
//   when it already has that size and type, as an ROI may). When src's sides are whole multiples of
//   size's, other than halving both, the block means are summed here in one pass over src's rows.
void ShrinkArea(const cv::Mat& src, cv::Mat& dst, cv::Size size);

}  // namespace facereel
