#pragma once
// Blending without a seam at the cost of a few samples. Poisson cloning pastes an image plus the smooth
// membrane that carries the frame's colour at the paste's outline into its inside; here the membrane
// is solved on the mask mesh itself: just inside the jaw line the mask's corrected colour is compared
// with the frame's, and the differences are spread over the face harmonically (every other vertex the
// mean of its neighbours). The result is one colour offset per vertex, which the rasteriser
// interpolates and the mask shader adds, so a face lit from one side or a jaw in shadow meets the
// frame without a step, while the mask keeps its own detail.
#include <opencv2/core.hpp>
#include <vector>

#include "color/face_color_transfer.h"
#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace facereel {

class BoundaryColorMatch {
 public:
  // Requires: maskImage and frame are 8-bit with 3 or more channels (R, G, B first); maskPoints and
  //   framePoints hold the mesh's vertices in their images (68 or 73, the 68-point layout first), as
  //   many as each other; triangles are the mesh's indices. `table` (a 256 x 1 RGB24 lookup table) and
  //   `matrix` are the corrections the shader applies to the mask, each optional.
  // `offsets` are the face's offsets of the frame before (empty for a new face).
  // Ensures: `offsets`, one per vertex in 0..255 units, eased in over a few frames after the first;
  //   returned. Jaw points whose samples lie off either image are left free; with fewer than five left
  //   the offsets ease back to none.
  const std::vector<engine::Vector3>& Update(std::vector<engine::Vector3>& offsets, const cv::Mat& maskImage,
                                             const cv::Mat& frame,
                                             const std::vector<engine::Vector2>& maskPoints,
                                             const std::vector<engine::Vector2>& framePoints,
                                             const std::vector<int>& triangles, const engine::Texture* table,
                                             const ColorMatrix* matrix);

 private:
  void BuildNeighbours(const std::vector<int>& triangles, size_t count);

  std::vector<std::vector<int>> neighbours_;
  std::vector<int> builtFrom_;
  std::vector<cv::Vec3f> solved_;
  std::vector<bool> fixed_;
};

}  // namespace facereel
