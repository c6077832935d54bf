#pragma once
// Inside the bridge only: a read-only dlib image over a caller's packed pixel buffer, so that frames
// reach dlib without a copy. dlib never resizes or writes its input images.
#include <dlib/image_processing/generic_image.h>
#include <dlib/pixel.h>

#include <utility>

namespace facereel::detail {

template <typename Pixel>
struct BufferImage {
  const unsigned char* data = nullptr;
  long rows = 0;
  long cols = 0;
};

template <typename Pixel>
long num_rows(const BufferImage<Pixel>& img) {
  return img.rows;
}
template <typename Pixel>
long num_columns(const BufferImage<Pixel>& img) {
  return img.cols;
}
template <typename Pixel>
long width_step(const BufferImage<Pixel>& img) {
  return img.cols * static_cast<long>(sizeof(Pixel));
}
template <typename Pixel>
const void* image_data(const BufferImage<Pixel>& img) {
  return img.data;
}
template <typename Pixel>
void* image_data(BufferImage<Pixel>& img) {
  return const_cast<unsigned char*>(img.data);
}
template <typename Pixel>
void set_image_size(BufferImage<Pixel>& img, long rows, long cols) {
  // Only reached if dlib tried to write into an input image, which it does not.
  DLIB_CASSERT(rows == img.rows && cols == img.cols, "a buffer image cannot be resized");
}
template <typename Pixel>
void swap(BufferImage<Pixel>& a, BufferImage<Pixel>& b) {
  std::swap(a, b);
}

using GreyImage = BufferImage<unsigned char>;
using RgbImage = BufferImage<dlib::rgb_pixel>;
static_assert(sizeof(dlib::rgb_pixel) == 3, "rgb_pixel must be packed R, G, B");

}  // namespace facereel::detail

namespace dlib {
template <typename Pixel>
struct image_traits<facereel::detail::BufferImage<Pixel>> {
  typedef Pixel pixel_type;
};
}  // namespace dlib
