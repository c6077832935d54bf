#include "recording/mp4_output/yuv420_row_pair.h"

#include <cstring>
#if defined(__SSE2__) && defined(__GNUC__)
#include <tmmintrin.h>
#define FACEREEL_YUV420_SSSE3 1
#endif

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

// Blocks from pixel `from` (even) to the row's end, one at a time.
void ConvertBlocks(const uint8_t* top, const uint8_t* bottom, int from, int width, const Yuv420RowPair& out) {
  for (int x = from; x < width; x += 2) {
    const uint8_t* a = top + x * 3;
    const uint8_t* b = bottom + x * 3;
    out.yTop[x] = Luma(a);
    out.yTop[x + 1] = Luma(a + 3);
    out.yBottom[x] = Luma(b);
    out.yBottom[x + 1] = Luma(b + 3);
    const int r = a[0] + a[3] + b[0] + b[3];
    const int g = a[1] + a[4] + b[1] + b[4];
    const int bl = a[2] + a[5] + b[2] + b[5];
    out.u[x / 2] = static_cast<uint8_t>((kUr * r + kUg * g + kUb * bl + kChromaOffset) >> (kShift + 2));
    out.v[x / 2] = static_cast<uint8_t>((kVr * r + kVg * g + kVb * bl + kChromaOffset) >> (kShift + 2));
  }
}

void ConvertPlain(const uint8_t* top, const uint8_t* bottom, int width, const Yuv420RowPair& out) {
  ConvertBlocks(top, bottom, 0, width, out);
}

#if defined(FACEREEL_YUV420_SSSE3)
#define FACEREEL_SSSE3 __attribute__((target("ssse3")))

// Every coefficient but green's luma fits a signed 16-bit lane; green's is split in two halves, one
// paired with red and one with blue, so that the 32-bit sums are the plain kernel's to the unit.
constexpr int kYgWithRed = kYg / 2;
constexpr int kYgWithBlue = kYg - kYgWithRed;
static_assert(kYr < 32768 && kYb < 32768 && kYgWithBlue < 32768);
static_assert(kUb < 32768 && kVr < 32768 && kUg >= -32768 && kVg >= -32768);

// A 16-bit (first, second) coefficient pair in every 32-bit lane, for _mm_madd_epi16.
FACEREEL_SSSE3 inline __m128i Pair(int first, int second) {
  const auto a = static_cast<short>(first), b = static_cast<short>(second);
  return _mm_setr_epi16(a, b, a, b, a, b, a, b);
}

// Four pixels of a 16-byte load as 16-bit (R, G) and (B, G) pairs, one pixel per 32-bit lane.
struct FourPixels {
  __m128i rg, bg;
};

FACEREEL_SSSE3 inline FourPixels Split(const uint8_t* p, __m128i rgOrder, __m128i bgOrder) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return {_mm_shuffle_epi8(bytes, rgOrder), _mm_shuffle_epi8(bytes, bgOrder)};
}

// Luma of four pixels as 32-bit lanes.
FACEREEL_SSSE3 inline __m128i Luma4(const FourPixels& p) {
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(p.rg, Pair(kYr, kYgWithRed)),
                                    _mm_madd_epi16(p.bg, Pair(kYb, kYgWithBlue)));
  return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kYOffset)), kShift);
}

// One pixel column's share (both rows summed) of a chroma sum, for four columns.
FACEREEL_SSSE3 inline __m128i ChromaShare(__m128i rg, __m128i bg, int cr, int cg, int cb) {
  return _mm_add_epi32(_mm_madd_epi16(rg, Pair(cr, cg)), _mm_madd_epi16(bg, Pair(cb, 0)));
}

// Adds neighbouring columns' shares into the four blocks' samples.
FACEREEL_SSSE3 inline __m128i Chroma4(__m128i left, __m128i right) {
  return _mm_srai_epi32(_mm_add_epi32(_mm_hadd_epi32(left, right), _mm_set1_epi32(kChromaOffset)),
                        kShift + 2);
}

// Eight pixels of both rows a step; the two loads of a row (bytes 0-15 and 8-23 of its 24) stay inside
// the row, and the blocks after the last whole step go the plain way.
FACEREEL_SSSE3 void ConvertSsse3(const uint8_t* top, const uint8_t* bottom, int width,
                                 const Yuv420RowPair& out) {
  const __m128i rgFirst = _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m128i bgFirst = _mm_setr_epi8(2, -1, 1, -1, 5, -1, 4, -1, 8, -1, 7, -1, 11, -1, 10, -1);
  const __m128i rgSecond = _mm_setr_epi8(4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1, 13, -1, 14, -1);
  const __m128i bgSecond = _mm_setr_epi8(6, -1, 5, -1, 9, -1, 8, -1, 12, -1, 11, -1, 15, -1, 14, -1);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const uint8_t* a = top + 3 * x;
    const uint8_t* b = bottom + 3 * x;
    const FourPixels a0 = Split(a, rgFirst, bgFirst), a1 = Split(a + 8, rgSecond, bgSecond);
    const FourPixels b0 = Split(b, rgFirst, bgFirst), b1 = Split(b + 8, rgSecond, bgSecond);
    const __m128i luma =
        _mm_packus_epi16(_mm_packs_epi32(Luma4(a0), Luma4(a1)), _mm_packs_epi32(Luma4(b0), Luma4(b1)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.yTop + x), luma);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.yBottom + x), _mm_unpackhi_epi64(luma, luma));

    const __m128i rg0 = _mm_add_epi16(a0.rg, b0.rg), bg0 = _mm_add_epi16(a0.bg, b0.bg);
    const __m128i rg1 = _mm_add_epi16(a1.rg, b1.rg), bg1 = _mm_add_epi16(a1.bg, b1.bg);
    const __m128i u = Chroma4(ChromaShare(rg0, bg0, kUr, kUg, kUb), ChromaShare(rg1, bg1, kUr, kUg, kUb));
    const __m128i v = Chroma4(ChromaShare(rg0, bg0, kVr, kVg, kVb), ChromaShare(rg1, bg1, kVr, kVg, kVb));
    const __m128i uv = _mm_packus_epi16(_mm_packs_epi32(u, v), _mm_setzero_si128());
    const auto uBytes = static_cast<uint32_t>(_mm_cvtsi128_si32(uv));
    const auto vBytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(uv, 4)));
    std::memcpy(out.u + x / 2, &uBytes, 4);
    std::memcpy(out.v + x / 2, &vBytes, 4);
  }
  ConvertBlocks(top, bottom, x, width, out);
}
#endif

}  // namespace

Yuv420RowPairConverter PlainYuv420RowPairConverter() {
  return ConvertPlain;
}

Yuv420RowPairConverter FastestYuv420RowPairConverter() {
#if defined(FACEREEL_YUV420_SSSE3)
  static const Yuv420RowPairConverter fastest = __builtin_cpu_supports("ssse3") ? ConvertSsse3 : ConvertPlain;
  return fastest;
#else
  return ConvertPlain;
#endif
}

uint8_t BlackLuma() {
  static constexpr uint8_t kBlack[3] = {0, 0, 0};
  return Luma(kBlack);
}

uint8_t BlackChroma() {
  return static_cast<uint8_t>(kChromaOffset >> (kShift + 2));
}

}  // namespace facereel
