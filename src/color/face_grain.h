#pragma once
// The grain of the template's picture on a face, for the mask to carry as much: a photo drawn over a
// grainy frame is still from frame to frame where everything round it flickers, and reads as a
// sticker. Measured per face and frame on small patches of the skin (cheeks, nose, chin, lower
// forehead) as the spread of the picture's finest detail (each pixel less the mean of its four
// neighbours), robustly (from the median of its size, so that an edge crossing a patch does not
// count), and eased over a few frames in a value the caller keeps per face.
//
//   float grain = 0;                                        // per face, from its first frame
//   const float levels = faceGrain.Update(grain, rgbFrame, landmarks68);   // spread in 8-bit levels
#include <opencv2/core.hpp>
#include <vector>

#include "engine/core/math.h"

namespace facereel {

class FaceGrain {
 public:
  // Requires: rgb is an 8-bit image of 3 or more channels (R, G, B first); points at least the 68 of
  //   the face in it. `grain` is the face's eased value, 0 for a face not measured yet.
  // Ensures: grain, in grey levels, eased towards this frame's measure (taken at once for a face's
  //   first); too few visible skin pixels leave it as it was. Returned.
  float Update(float& grain, const cv::Mat& rgb, const std::vector<engine::Vector2>& points);

  // Ensures: this frame's measure alone, not eased (0 with too few skin pixels). Exposed for tests.
  float Measure(const cv::Mat& rgb, const std::vector<engine::Vector2>& points);

 private:
  std::vector<float> details_;  // kept so that the frame loop does not allocate
};

// Ensures: the share of its spread that a grain of one pixel keeps when its picture is drawn `scale`
//   times larger with bilinear filtering (1 for scale 1 or less, towards 2/3 at large scales): the
//   frame's grain is drawn so, the mask's grain is made at the size it is drawn.
float ScaledGrainShare(float scale);

}  // namespace facereel
