#pragma once
// Pixel copies between engine textures (bottom row first) and OpenCV matrices (top row first). Every
// copy flips vertically, so matrix row 0 is the top of the picture as the texture displays it.
//
// Supported pairs (texture format <-> matrix type):
//   RGB24 <-> CV_8UC3, RGBA32 <-> CV_8UC4, R8 <-> CV_8UC1   (both directions)
//   CV_8UC4 -> RGB24                                        (the fourth channel is dropped)
#include <opencv2/core/mat.hpp>

#include "engine/render/texture.h"

namespace facereel {

// Copies src into dst.
// Requires: dst is empty, or has src's size and the matrix type matching src's format.
// Ensures: dst has rows = src.height(), cols = src.width(), the matching type, and dst(r, c) =
//   texel (c, height - 1 - r). An empty dst is allocated; a non-empty one is written in place.
// Throws engine::ArgumentException("... ", "dst") on a size or type mismatch; dst is then unchanged.
void TextureToMat(const engine::Texture& src, cv::Mat& dst);

// Copies src into dst without allocating.
// Requires: src.cols == dst.width(), src.rows == dst.height(), and (src type, dst format) one of the
//   pairs above. src need not be continuous.
// Ensures: texel (c, height - 1 - r) = src(r, c) (first three channels when dropping alpha).
// Throws engine::ArgumentException("... ", "src") on a mismatch; dst is then unchanged.
void MatToTexture(const cv::Mat& src, engine::Texture& dst);

}  // namespace facereel
