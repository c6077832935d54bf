#include "recording/platform/rgb_to_yuv420.h"

#include <cstring>
#include <opencv2/core/utility.hpp>

namespace facereel {
namespace {

// BT.709: Kr = 0.2126, Kb = 0.0722; luma spans 16..235 and chroma 16..240 of the 8-bit range.
constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;
constexpr double kKg = 1.0 - kKr - kKb;
constexpr int kShift = 16;

constexpr int Fixed(double value) {
  return static_cast<int>(value * (1 << kShift) + (value < 0 ? -0.5 : 0.5));
}

constexpr int kYr = Fixed(kKr * 219 / 255);
constexpr int kYg = Fixed(kKg * 219 / 255);
constexpr int kYb = Fixed(kKb * 219 / 255);
constexpr int kUr = Fixed(-kKr / (2 * (1 - kKb)) * 224 / 255);
constexpr int kUg = Fixed(-kKg / (2 * (1 - kKb)) * 224 / 255);
constexpr int kUb = -kUr - kUg;  // grey has no chroma
constexpr int kVg = Fixed(-kKg / (2 * (1 - kKr)) * 224 / 255);
constexpr int kVb = Fixed(-kKb / (2 * (1 - kKr)) * 224 / 255);
constexpr int kVr = -kVg - kVb;
constexpr int kYOffset = (16 << kShift) + (1 << (kShift - 1));
// Chroma is computed from the sum of four pixels, hence two more bits of shift.
constexpr int kChromaOffset = (128 << (kShift + 2)) + (1 << (kShift + 1));

inline uint8_t Luma(const uint8_t* p) {
  return static_cast<uint8_t>((kYr * p[0] + kYg * p[1] + kYb * p[2] + kYOffset) >> kShift);
}

void ConvertRowPair(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* yTop, uint8_t* yBottom,
                    uint8_t* u, uint8_t* v) {
  for (int x = 0; x < width; x += 2) {
    const uint8_t* a = top + x * 3;
    const uint8_t* b = bottom + x * 3;
    yTop[x] = Luma(a);
    yTop[x + 1] = Luma(a + 3);
    yBottom[x] = Luma(b);
    yBottom[x + 1] = Luma(b + 3);
    const int r = a[0] + a[3] + b[0] + b[3];
    const int g = a[1] + a[4] + b[1] + b[4];
    const int bl = a[2] + a[5] + b[2] + b[5];
    u[x / 2] = static_cast<uint8_t>((kUr * r + kUg * g + kUb * bl + kChromaOffset) >> (kShift + 2));
    v[x / 2] = static_cast<uint8_t>((kVr * r + kVg * g + kVb * bl + kChromaOffset) >> (kShift + 2));
  }
}

// Whether `bytes` bytes from p are all zero, a word at a time.
bool AllZero(const uint8_t* p, size_t bytes) {
  uint64_t any = 0;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    any |= word;
  }
  for (; i < bytes; ++i) any |= p[i];
  return any == 0;
}

// The bars above and below a frame fitted to the screen are black: a black row pair is written
// straight, with the values ConvertRowPair gives black.
bool WriteIfBlack(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* yTop, uint8_t* yBottom,
                  uint8_t* u, uint8_t* v) {
  const size_t bytes = 3 * static_cast<size_t>(width);
  if (!AllZero(top, bytes) || !AllZero(bottom, bytes)) return false;
  static constexpr uint8_t kBlack[3] = {0, 0, 0};
  const uint8_t luma = Luma(kBlack);
  const auto chroma = static_cast<uint8_t>(kChromaOffset >> (kShift + 2));
  std::memset(yTop, luma, static_cast<size_t>(width));
  std::memset(yBottom, luma, static_cast<size_t>(width));
  std::memset(u, chroma, static_cast<size_t>(width / 2));
  std::memset(v, chroma, static_cast<size_t>(width / 2));
  return true;
}

}  // namespace

void RgbToYuv420(const uint8_t* rgb, int rgbStride, int width, int height, const Yuv420Planes& out) {
  constexpr int kBands = 8;  // a few milliseconds of work per frame, split without much overhead
  cv::parallel_for_(
      cv::Range(0, height / 2),
      [&](const cv::Range& pairs) {
        for (int pair = pairs.start; pair < pairs.end; ++pair) {
          const long row = 2L * pair;
          const uint8_t *top = rgb + row * rgbStride, *bottom = top + rgbStride;
          uint8_t *yTop = out.y + row * out.yStride, *yBottom = yTop + out.yStride;
          uint8_t* u = out.u + pair * static_cast<long>(out.uStride);
          uint8_t* v = out.v + pair * static_cast<long>(out.vStride);
          if (!WriteIfBlack(top, bottom, width, yTop, yBottom, u, v))
            ConvertRowPair(top, bottom, width, yTop, yBottom, u, v);
        }
      },
      kBands);
}

}  // namespace facereel
