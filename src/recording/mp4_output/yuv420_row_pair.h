#pragma once
// The per-row-pair kernels behind RgbToYuv420: a plain one for every machine and a vector one where
// the processor has SSSE3. Both give the same bytes; the tests hold them to that.
#include <cstdint>

namespace facereel {

struct Yuv420RowPair {
  uint8_t* yTop;
  uint8_t* yBottom;
  uint8_t* u;  // width / 2 samples, one per 2 x 2 block
  uint8_t* v;
};

// Converts pixels [0, width) of two RGB24 rows; width is even.
using Yuv420RowPairConverter = void (*)(const uint8_t* top, const uint8_t* bottom, int width,
                                        const Yuv420RowPair& out);

// Fixed-point BT.709 one 2 x 2 block at a time: the reference the faster kernel must match.
Yuv420RowPairConverter PlainYuv420RowPairConverter();

// The fastest kernel this processor runs (looked up once).
Yuv420RowPairConverter FastestYuv420RowPairConverter();

// The value the kernels give a black pixel's luma and a black block's chroma.
uint8_t BlackLuma();
uint8_t BlackChroma();

}  // namespace facereel
