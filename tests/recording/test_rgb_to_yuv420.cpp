#include "recording/platform/rgb_to_yuv420.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cstdlib>
#include <vector>

namespace facereel {
namespace {

struct Yuv {
  int y, u, v;
};

// Converts a picture of 2 x 2 blocks and returns the luma of its first pixel and the block's chroma.
Yuv ConvertBlock(const std::array<std::array<uint8_t, 3>, 4>& pixels) {
  std::vector<uint8_t> rgb;
  for (const auto& p : pixels) rgb.insert(rgb.end(), p.begin(), p.end());
  uint8_t y[4], u, v;
  RgbToYuv420(rgb.data(), 6, 2, 2, {y, 2, &u, 1, &v, 1});
  return {y[0], u, v};
}

TEST(RgbToYuv420, GivesLimitedRangeBt709) {
  // Expected values from the BT.709 equations: Y = 16 + 219 Y', Cb = 128 + 224 (B' - Y') / 1.8556,
  // Cr = 128 + 224 (R' - Y') / 1.5748.
  const struct {
    std::array<uint8_t, 3> rgb;
    Yuv expected;
  } cases[] = {
      {{0, 0, 0}, {16, 128, 128}},        {{255, 255, 255}, {235, 128, 128}},
      {{128, 128, 128}, {126, 128, 128}}, {{255, 0, 0}, {63, 102, 240}},
      {{0, 255, 0}, {173, 42, 26}},       {{0, 0, 255}, {32, 240, 118}},
      {{200, 150, 100}, {151, 101, 152}},
  };
  for (const auto& c : cases) {
    const Yuv got = ConvertBlock({c.rgb, c.rgb, c.rgb, c.rgb});
    EXPECT_NEAR(got.y, c.expected.y, 1) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    EXPECT_NEAR(got.u, c.expected.u, 1) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    EXPECT_NEAR(got.v, c.expected.v, 1) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
  }
}

TEST(RgbToYuv420, ChromaIsTheMeanOfEachBlockAndRowsLandInTheirPlanes) {
  // One red pixel in the bottom-right corner of a black block moves the chroma a quarter of the way.
  const Yuv block = ConvertBlock({{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {255, 0, 0}}});
  EXPECT_NEAR(block.u, 128 - (128 - 102) / 4, 1);
  EXPECT_NEAR(block.v, 128 + (240 - 128) / 4, 1);

  // A tall picture with padded strides: every row pair must end up in its own row of each plane.
  const int width = 4, height = 64, yStride = 8, cStride = 5;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row)
    for (int i = 0; i < width * 3; ++i)
      rgb[static_cast<size_t>(row) * width * 3 + i] = static_cast<uint8_t>(row * 4);
  std::vector<uint8_t> y(static_cast<size_t>(yStride) * height), u(static_cast<size_t>(cStride) * height / 2),
      v(u.size());
  RgbToYuv420(rgb.data(), width * 3, width, height,
              {y.data(), yStride, u.data(), cStride, v.data(), cStride});
  for (int row = 1; row < height; ++row)
    EXPECT_GT(y[static_cast<size_t>(row) * yStride], y[(row - 1) * yStride]);
  EXPECT_EQ(y[width], 0) << "padding must stay untouched";
  EXPECT_EQ(u[static_cast<size_t>(height / 2 - 1) * cStride], 128);
}

// Black row pairs (the bars round a fitted frame) take a shortcut; it must give what the conversion
// gives black (16, 128, 128), and a single lit pixel in either row of a pair must keep it off.
TEST(RgbToYuv420, BlackRowPairsGiveWhatConvertingBlackGives) {
  const int width = 10, height = 12;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 0);
  rgb[3 * (4 * width + 9) + 1] = 1;   // rows 4-5: green 1 at the end of the upper row
  rgb[3 * (9 * width + 0) + 2] = 77;  // rows 8-9: blue 77 at the start of the lower row
  std::vector<uint8_t> y(static_cast<size_t>(width) * height), u(y.size() / 4), v(y.size() / 4);
  RgbToYuv420(rgb.data(), width * 3, width, height,
              {y.data(), width, u.data(), width / 2, v.data(), width / 2});
  std::vector<uint8_t> expectedY(y.size(), 16);
  expectedY[4 * width + 9] = 17;  // 16.5 + 0.7152 * 219 / 255, rounded down
  expectedY[9 * width + 0] = 21;  // 16.5 + 77 * 0.0722 * 219 / 255
  EXPECT_EQ(y, expectedY);
  for (size_t k = 0; k < u.size(); ++k) {
    const bool lit = k == 4 * width / 2;  // green 1 shared by four pixels leaves no chroma
    EXPECT_EQ(u[k] == 128 && v[k] == 128, !lit) << k << ": " << int(u[k]) << ", " << int(v[k]);
  }
}

}  // namespace
}  // namespace facereel
