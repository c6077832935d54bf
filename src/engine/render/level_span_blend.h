#pragma once
// The two passes of the bilinear blend along a level span (one along which v stays put, as on any
// upright quad), with the arithmetic of engine/render/texture_sampler.h to the bit: the two texture rows are
// blended once per texel the span reaches, then each pixel blends two neighbours of that column.
// The weight sums are exact integers, so doing the rows first changes no result.
#include <cstdint>

namespace facereel::engine {

// Where pixel x of a span samples the column: its left texel's first value sits at
// column[BPP * index], the right texel's just after; weights holds 256 - f in its low 16 bits and f,
// the right texel's weight, in its high 16 bits.
struct SpanTap {
  int32_t index;
  uint32_t weights;
};

// column[j] = Lerp256(row0[j], row1[j], fy) - 32768 for j < count. Held 32768 low so that the pixel
// pass multiplies and adds in signed 16-bit lanes.
void BlendTexelRows(const uint8_t* row0, const uint8_t* row1, int count, int fy, int16_t* column);

// RGB of n pixels from a column of BPP values per texel, C of which are colour (C == 1: grey drawn
// as RGB). The column must hold 8 values past the last pair a tap reaches: pixels are read 16 bytes
// at a time. Writes out[0 .. 3n) and nothing else.
template <int BPP, int C>
void BlendAlongTaps(const int16_t* column, const SpanTap* taps, int n, uint8_t* out);

}  // namespace facereel::engine
