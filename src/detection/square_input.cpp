#include "detection/square_input.h"

#include "detection/area_shrink.h"

#include <opencv2/imgproc.hpp>
#include <optional>

namespace facereel {
namespace {

// Where `inside` lands in the size x size square that `region` is shrunk to, when its every side
// falls on a whole output pixel: the output pixels then take either image or border pixels, never
// both, and shrinking only the image into that part of a black square gives the pixels that
// shrinking the black-bordered region would, without first copying the image into a bordered one.
// (Enlarging blends neighbours across the image's edge, so it keeps the bordered copy.)
std::optional<cv::Rect> WholeOutputPixels(const cv::Rect& region, const cv::Rect& inside, int size) {
  const long long side = region.width;
  const long long x = static_cast<long long>(inside.x - region.x) * size,
                  y = static_cast<long long>(inside.y - region.y) * size,
                  w = static_cast<long long>(inside.width) * size,
                  h = static_cast<long long>(inside.height) * size;
  if (x % side || y % side || w % side || h % side) return std::nullopt;
  return cv::Rect(static_cast<int>(x / side), static_cast<int>(y / side), static_cast<int>(w / side),
                  static_cast<int>(h / side));
}

}  // namespace

void ScaleSquare(const cv::Mat& image, const cv::Rect& region, int border, int size, cv::Mat& out,
                 cv::Mat& scratch) {
  const cv::Rect inside = region & cv::Rect(0, 0, image.cols, image.rows);
  const bool shrinks = region.width > size;
  const int interpolation = shrinks ? cv::INTER_AREA : cv::INTER_LINEAR;
  if (inside.area() == 0) {
    out.create(size, size, image.type());
    out.setTo(cv::Scalar::all(0));
    return;
  }
  if (inside == region) {
    if (shrinks)
      ShrinkArea(image(region), out, cv::Size(size, size));
    else
      cv::resize(image(region), out, cv::Size(size, size), 0, 0, interpolation);
    return;
  }
  if (border == cv::BORDER_CONSTANT && shrinks)
    if (const std::optional<cv::Rect> cells = WholeOutputPixels(region, inside, size)) {
      out.create(size, size, image.type());
      out.setTo(cv::Scalar::all(0));
      cv::Mat target = out(*cells);  // resize writes into it: its size and type are right
      ShrinkArea(image(inside), target, target.size());
      return;
    }
  cv::copyMakeBorder(image(inside), scratch, inside.y - region.y, region.br().y - inside.br().y,
                     inside.x - region.x, region.br().x - inside.br().x, border, cv::Scalar::all(0));
  if (shrinks)
    ShrinkArea(scratch, out, cv::Size(size, size));
  else
    cv::resize(scratch, out, cv::Size(size, size), 0, 0, interpolation);
}

}  // namespace facereel
