#include "engine/render/level_span_blend.h"

#include "engine/render/texture_sampler.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace facereel::engine {
namespace {

// The unbiased column value: Lerp256 of two texel rows, 0 .. 65280.
inline int Unbiased(int16_t v) {
  return v + 32768;
}

template <int BPP, int C>
void BlendPixelsScalar(const int16_t* column, const SpanTap* taps, int n, uint8_t* out) {
  for (int x = 0; x < n; ++x, out += 3) {
    const int16_t* a = column + BPP * taps[x].index;
    const int f = static_cast<int>(taps[x].weights >> 16);
    for (int c = 0; c < C; ++c)
      out[c] = static_cast<uint8_t>((Lerp256(Unbiased(a[c]), Unbiased(a[c + BPP]), f) + 32768) >> 16);
    if constexpr (C == 1) out[1] = out[2] = out[0];
  }
}

#if defined(__SSE2__)
// Channels 0..3 of one pixel in 32-bit lanes: the left and right texel's values interleaved and
// multiplied by (256 - f, f) in one step. The bias of 32768 per value comes back as 32768 * 256.
template <int BPP>
inline __m128i BlendPixel(const int16_t* column, SpanTap tap) {
  const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + BPP * tap.index));
  const __m128i leftRight = _mm_unpacklo_epi16(pair, _mm_srli_si128(pair, 2 * BPP));
  const __m128i sum = _mm_madd_epi16(leftRight, _mm_set1_epi32(static_cast<int>(tap.weights)));
  return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(32768 * 256 + 32768)), 16);
}

// Four pixels per step, packed to bytes as RGBx RGBx in each 64-bit half, closed up to six RGB bytes
// per half and written as two overlapping 8-byte stores: 14 bytes, so the loop stops 5 pixels short
// of the end and the scalar loop draws the rest.
template <int BPP>
int BlendPixelsWide(const int16_t* column, const SpanTap* taps, int n, uint8_t* out) {
  const __m128i firstRgb = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i secondRgb =
      _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000), 0x0000FFFF, static_cast<int>(0xFF000000));
  int x = 0;
  for (; x + 5 <= n; x += 4, out += 12) {
    const __m128i p01 =
        _mm_packs_epi32(BlendPixel<BPP>(column, taps[x]), BlendPixel<BPP>(column, taps[x + 1]));
    const __m128i p23 =
        _mm_packs_epi32(BlendPixel<BPP>(column, taps[x + 2]), BlendPixel<BPP>(column, taps[x + 3]));
    const __m128i rgbx = _mm_packus_epi16(p01, p23);
    const __m128i rgb =
        _mm_or_si128(_mm_and_si128(rgbx, firstRgb), _mm_and_si128(_mm_srli_epi64(rgbx, 8), secondRgb));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), rgb);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(rgb, 8));
  }
  return x;
}
#endif

}  // namespace

void BlendTexelRows(const uint8_t* row0, const uint8_t* row1, int count, int fy, int16_t* column) {
  int j = 0;
#if defined(__SSE2__)
  // Lerp256 in 16-bit lanes: its products wrap, but the result lies in 0 .. 65280, so the wrapped sum
  // is exact.
  const __m128i zero = _mm_setzero_si128(), weight = _mm_set1_epi16(static_cast<int16_t>(fy));
  const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  const auto blend = [&](__m128i a, __m128i b) {
    const __m128i v = _mm_add_epi16(_mm_slli_epi16(a, 8), _mm_mullo_epi16(_mm_sub_epi16(b, a), weight));
    return _mm_xor_si128(v, bias);
  };
  for (; j + 16 <= count; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + j));
    __m128i* to = reinterpret_cast<__m128i*>(column + j);
    _mm_storeu_si128(to, blend(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)));
    _mm_storeu_si128(to + 1, blend(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
  }
#endif
  for (; j < count; ++j) column[j] = static_cast<int16_t>(Lerp256(row0[j], row1[j], fy) - 32768);
}

template <int BPP, int C>
void BlendAlongTaps(const int16_t* column, const SpanTap* taps, int n, uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  if constexpr (C == 3) x = BlendPixelsWide<BPP>(column, taps, n, out);
#endif
  BlendPixelsScalar<BPP, C>(column, taps + x, n - x, out + 3 * x);
}

template void BlendAlongTaps<3, 3>(const int16_t*, const SpanTap*, int, uint8_t*);
template void BlendAlongTaps<4, 3>(const int16_t*, const SpanTap*, int, uint8_t*);
template void BlendAlongTaps<1, 1>(const int16_t*, const SpanTap*, int, uint8_t*);

}  // namespace facereel::engine
