#include "recording/mp4_output/rgb_to_yuv420.h"

#include "recording/mp4_output/yuv420_row_pair.h"

#include <cstring>
#include <opencv2/core/utility.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facereel {
namespace {

// Whether `bytes` bytes from p are all zero. Rows of a picture mostly differ from black in their
// first bytes, so the scan gives up at the first block that is not; black rows (the bars) are read
// whole, 16 bytes a load where the processor has SSE2.
bool AllZero(const uint8_t* p, size_t bytes) {
  constexpr size_t kBlock = 64;
  size_t i = 0;
  for (; i + kBlock <= bytes; i += kBlock) {
#if defined(__SSE2__)
    const auto* block = reinterpret_cast<const __m128i*>(p + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                     _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) return false;
#else
    uint64_t any = 0;
    for (size_t k = 0; k < kBlock; k += 8) {
      uint64_t word;
      std::memcpy(&word, p + i + k, 8);
      any |= word;
    }
    if (any != 0) return false;
#endif
  }
  uint64_t any = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    any |= word;
  }
  for (; i < bytes; ++i) any |= p[i];
  return any == 0;
}

// The bars above and below a frame fitted to the screen are black: a black row pair is written
// straight, with the values the conversion gives black.
bool WriteIfBlack(const uint8_t* top, const uint8_t* bottom, int width, const Yuv420RowPair& out) {
  const size_t bytes = 3 * static_cast<size_t>(width);
  if (!AllZero(top, bytes) || !AllZero(bottom, bytes)) return false;
  std::memset(out.yTop, BlackLuma(), static_cast<size_t>(width));
  std::memset(out.yBottom, BlackLuma(), static_cast<size_t>(width));
  std::memset(out.u, BlackChroma(), static_cast<size_t>(width / 2));
  std::memset(out.v, BlackChroma(), static_cast<size_t>(width / 2));
  return true;
}

}  // namespace

// A stride before the size, as OpenCV and FFmpeg give them.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void RgbToYuv420(const uint8_t* rgb, int rgbStride, int width, int height, const Yuv420Planes& out) {
  constexpr int kBands = 8;  // a few milliseconds of work per frame, split without much overhead
  const Yuv420RowPairConverter convert = FastestYuv420RowPairConverter();
  cv::parallel_for_(
      cv::Range(0, height / 2),
      [&](const cv::Range& pairs) {
        for (int pair = pairs.start; pair < pairs.end; ++pair) {
          const long row = 2L * pair;
          const uint8_t *top = rgb + row * rgbStride, *bottom = top + rgbStride;
          uint8_t* yTop = out.y + row * out.yStride;
          const Yuv420RowPair rows{yTop, yTop + out.yStride, out.u + pair * static_cast<long>(out.uStride),
                                   out.v + pair * static_cast<long>(out.vStride)};
          if (!WriteIfBlack(top, bottom, width, rows)) convert(top, bottom, width, rows);
        }
      },
      kBands);
}

}  // namespace facereel
