#pragma once
// A square part of an image scaled to a network's square input.
#include <opencv2/core.hpp>

namespace facereel {

// Requires: image 8-bit with 1 to 4 channels, region square with a side of at least 1 pixel (it may
//   reach outside the image). Ensures: out is size x size pixels of image's type: region, beyond the
//   image extended with the OpenCV border mode `border` (black for cv::BORDER_CONSTANT), scaled with
//   cv::INTER_AREA when it shrinks and cv::INTER_LINEAR otherwise; all black when region lies wholly
//   outside the image. scratch holds the bordered copy when one is needed; both keep their buffers.
void ScaleSquare(const cv::Mat& image, const cv::Rect& region, int border, int size, cv::Mat& out,
                 cv::Mat& scratch);

}  // namespace facereel
