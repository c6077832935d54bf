#pragma once
// Histogram matching between two masked images, written as a 256-entry per-channel lookup table.
#include <opencv2/core.hpp>

#include "engine/render/texture.h"

namespace facereel {

class FaceMaskShaderUtils {
 public:
  // Fills LUTTex with the table that maps the colour distribution of src's pixels under src_mask onto
  // that of dst's pixels under dst_mask, channel by channel (channels 0, 1, 2; further ones ignored).
  //
  // Requires: src and dst are 8-bit images with at least 3 channels (views into larger images are
  //   fine); a mask is either absent (nullptr: every pixel of its image counts) or an 8-bit single-
  //   channel matrix with as many elements as its image, pixel i in row order pairing with mask byte i;
  //   LUTTex is 256 x 1 RGB24.
  // Ensures: byte k * 3 + c of LUTTex is the smallest destination value whose cumulative share reaches
  //   the cumulative share of source value k in channel c, so the table is monotone non-decreasing.
  //   When either mask selects no pixel at all the identity table is uploaded instead, so an empty or
  //   off-frame face keeps its own colours.
  // Throws engine::ArgumentException ("src.channels() < 3", "dst.channels() < 3",
  //   "src_mask.channels() != 1", "dst_mask.channels() != 1", "src.total() != src_mask.total()",
  //   "dst.total() != dst_mask.total()", "Invalid LUTTex.", checked in that order); LUTTex is then
  //   left untouched.
  static void CalculateLUT(const cv::Mat& src, const cv::Mat& dst, const cv::Mat* src_mask,
                           const cv::Mat* dst_mask, engine::Texture& LUTTex);

  // The same matching made steady for small regions: both histograms are smoothed (a Gaussian of
  // kSmoothingBins), the destination's cumulative distribution is inverted with interpolation between
  // bins instead of taking the next whole bin, and the table's slope is held within
  // [1 / kMaxSlope, kMaxSlope]. A face region of a few hundred frame pixels then gives a smooth table:
  // no flat runs that posterise, no steep steps that turn the mask's noise into speckle, and no
  // crushing of the mask's shadows to black.
  // Requires, ensures and throws as CalculateLUT.
  static constexpr double kSmoothingBins = 2.5;
  static constexpr double kMaxSlope = 3.0;
  static void CalculateSmoothLUT(const cv::Mat& src, const cv::Mat& dst, const cv::Mat* src_mask,
                                 const cv::Mat* dst_mask, engine::Texture& LUTTex);
};

}  // namespace facereel
