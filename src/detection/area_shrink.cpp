#include "detection/area_shrink.h"

#include <opencv2/imgproc.hpp>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facereel {
namespace {

// Adds n bytes of a row to 16-bit sums (which hold up to 257 rows of 255).
void AddRow(const uint8_t* row, int n, uint16_t* sums) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    __m128i* lo = reinterpret_cast<__m128i*>(sums + i);
    __m128i* hi = reinterpret_cast<__m128i*>(sums + i + 8);
    _mm_storeu_si128(lo, _mm_add_epi16(_mm_loadu_si128(lo), _mm_unpacklo_epi8(bytes, zero)));
    _mm_storeu_si128(hi, _mm_add_epi16(_mm_loadu_si128(hi), _mm_unpackhi_epi8(bytes, zero)));
  }
#endif
  for (; i < n; ++i) sums[i] = static_cast<uint16_t>(sums[i] + row[i]);
}

// The block means of src for whole factors fx, fy, with OpenCV's own rounding for them: the block's
// sum times the float 1 / (fx fy), rounded to nearest.
void ShrinkByWholeFactors(const cv::Mat& src, cv::Mat& dst, int fx, int fy) {
  const int cn = src.channels(), n = dst.cols * fx * cn;
  const float scale = 1.f / static_cast<float>(fx * fy);
  thread_local std::vector<uint16_t> columns;  // kept: the frame loop allocates nothing
  columns.resize(static_cast<size_t>(n));
  for (int y = 0; y < dst.rows; ++y) {
    std::fill(columns.begin(), columns.end(), uint16_t{0});
    for (int r = 0; r < fy; ++r) AddRow(src.ptr<uint8_t>(y * fy + r), n, columns.data());
    uint8_t* out = dst.ptr<uint8_t>(y);
    for (int x = 0; x < dst.cols; ++x)
      for (int c = 0; c < cn; ++c) {
        const uint16_t* column = columns.data() + x * fx * cn + c;
        int sum = 0;
        for (int k = 0; k < fx; ++k) sum += column[k * cn];
        out[x * cn + c] = cv::saturate_cast<uint8_t>(static_cast<float>(sum) * scale);
      }
  }
}

}  // namespace

void ShrinkArea(const cv::Mat& src, cv::Mat& dst, cv::Size size) {
  const bool whole = size.width > 0 && size.height > 0 && src.depth() == CV_8U && src.channels() <= 4 &&
                     src.cols % size.width == 0 && src.rows % size.height == 0;
  const int fx = whole ? src.cols / size.width : 0, fy = whole ? src.rows / size.height : 0;
  // Halving both ways the library rounds its own way; blocks of more than 257 rows overflow the sums.
  if (!whole || (fx == 2 && fy == 2) || fy > 257 || src.data == dst.data) {
    cv::resize(src, dst, size, 0, 0, cv::INTER_AREA);
    return;
  }
  dst.create(size, src.type());
  ShrinkByWholeFactors(src, dst, fx, fy);
}

}  // namespace facereel
