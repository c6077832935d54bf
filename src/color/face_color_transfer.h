#pragma once
// Per-face colour transfer: the mask's skin takes on the mean and spread, in CIELAB, of the skin of the
// face it covers. Both are measured on small patches at fixed places of the 68-point layout (cheeks,
// nose, chin, lower forehead), so eyes, brows, lips and hair do not count and the two faces are sampled
// alike. The transfer is carried out as one affine colour matrix per face (fitted to the CIELAB transfer
// of the mask's samples, held close to the identity), which the mask shader applies per pixel: unlike a
// histogram table of a few hundred pixels it has no steps, so it cannot posterise or band.
#include <array>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/texture.h"

namespace facereel {

// out = m * (r, g, b, 1), colours as 0..1; rows are the output channels.
using ColorMatrix = std::array<std::array<float, 4>, 3>;

// The mask shader's "_ColorMatrix" texture: R8, kColorMatrixTexWidth x 1, holding the twelve entries
// of a ColorMatrix row by row as signed 16-bit integers in units of 1 / 4096, low byte first.
inline constexpr int kColorMatrixTexWidth = 24;
void WriteColorMatrix(const ColorMatrix& m, engine::Texture& texture);

inline constexpr ColorMatrix kIdentityColorMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};

class FaceColorTransfer {
 public:
  // What is kept for one face from frame to frame: its transfer (the identity until the first fit) and
  // the texture the shader reads it from (made by the first Update). A new face starts from a new one.
  struct Face {
    ColorMatrix matrix = kIdentityColorMatrix;
    std::shared_ptr<engine::Texture> texture;
    bool fitted = false;
  };

  // Requires: src and dst are 8-bit images of 3 or more channels (the first three R, G, B); each list
  //   holds at least the 68 points of its image.
  // Ensures: face's matrix texture (made when missing) holds the transfer of src's face onto dst's,
  //   eased in over a few frames after the first; returned. Too few visible samples leave it as it was
  //   (the identity for a new face). With a 256 x 1 RGB24 `table` (the face's lookup table, which the
  //   shader applies first) src's colours are taken through it before the fit.
  std::shared_ptr<engine::Texture> Update(Face& face, const cv::Mat& src, const cv::Mat& dst,
                                          const std::vector<engine::Vector2>& srcPoints,
                                          const std::vector<engine::Vector2>& dstPoints,
                                          const engine::Texture* table = nullptr);

  // Ensures: the CIELAB transfer fitted from the given skin samples (RGB, 0..1, one per row, CV_32FC3),
  //   not eased. Exposed for tests.
  static ColorMatrix Fit(const cv::Mat& srcSamples, const cv::Mat& dstSamples);

 private:
  cv::Mat srcSamples_, dstSamples_;
};

}  // namespace facereel
