#include "recording/mp4_output/rgb_to_yuv420.h"

#include "recording/mp4_output/yuv420_row_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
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

// The planes of a picture with padded rows; padding and the bytes past each plane hold a mark that
// the conversion must leave alone.
struct Planes {
  static constexpr uint8_t kMark = 0xA5;
  static constexpr int kPad = 24;
  int yStride, cStride;
  std::vector<uint8_t> y, u, v;
  Planes(int width, int height)
      : yStride(width + kPad),
        cStride(width / 2 + kPad),
        y(static_cast<size_t>(yStride) * height, kMark),
        u(static_cast<size_t>(cStride) * (height / 2), kMark),
        v(u.size(), kMark) {}
  Yuv420RowPair Rows(int pair) {
    uint8_t* top = y.data() + static_cast<size_t>(2 * pair) * yStride;
    return {top, top + yStride, u.data() + static_cast<size_t>(pair) * cStride,
            v.data() + static_cast<size_t>(pair) * cStride};
  }
};

// Converts a picture row pair by row pair with the given kernel.
Planes ConvertRows(Yuv420RowPairConverter convert, const std::vector<uint8_t>& rgb, int rgbStride, int width,
                   int height) {
  Planes planes(width, height);
  for (int pair = 0; pair < height / 2; ++pair) {
    const uint8_t* top = rgb.data() + static_cast<size_t>(2 * pair) * rgbStride;
    convert(top, top + rgbStride, width, planes.Rows(pair));
  }
  return planes;
}

// Pictures whose rows are 3 * width + 9 bytes apart, the gap filled with bytes that must not leak in.
struct Picture {
  int width, height, stride;
  std::vector<uint8_t> rgb;
};

Picture MakePicture(int width, int height, const std::function<uint8_t(int x, int y, int c)>& value) {
  Picture picture{width, height, 3 * width + 9, {}};
  picture.rgb.assign(static_cast<size_t>(picture.stride) * height, 0x5A);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        picture.rgb[static_cast<size_t>(y) * picture.stride + 3 * x + c] = value(x, y, c);
  return picture;
}

// The vector kernel against the plain one, byte for byte, on widths around its eight-pixel steps and
// on the inputs most likely to part them: the range's ends, random bytes and every colour there is.
TEST(RgbToYuv420, FastestKernelGivesThePlainKernelsBytes) {
  if (FastestYuv420RowPairConverter() == PlainYuv420RowPairConverter())
    GTEST_SKIP() << "this processor runs the plain kernel only";
  std::mt19937 random(20261226);
  const auto randomByte = [&](int, int, int) { return static_cast<uint8_t>(random()); };
  const auto randomEnd = [&](int, int, int) { return static_cast<uint8_t>(random() & 1 ? 255 : 0); };
  const struct {
    std::string name;
    int width, height;
    std::function<uint8_t(int, int, int)> value;
  } cases[] = {
      {"black", 24, 4, [](int, int, int) { return uint8_t{0}; }},
      {"white", 24, 4, [](int, int, int) { return uint8_t{255}; }},
      {"pure red, green and blue columns", 30, 4,
       [](int x, int, int c) { return static_cast<uint8_t>(x % 3 == c ? 255 : 0); }},
      {"0 and 255 at random", 720, 16, randomEnd},
      {"narrower than one step", 2, 6, randomByte},
      {"one step and a block", 10, 6, randomByte},
      {"two steps less a block", 14, 6, randomByte},
      {"random 722 wide", 722, 8, randomByte},
      {"random 720 wide", 720, 8, randomByte},
      // Pixel (x, y) has colour 4096 y + x: each of the 2^24 colours once, with all sorts of blocks.
      {"every colour", 4096, 4096,
       [](int x, int y, int c) { return static_cast<uint8_t>((y * 4096 + x) >> (8 * c)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture picture = MakePicture(c.width, c.height, c.value);
    const Planes fast = ConvertRows(FastestYuv420RowPairConverter(), picture.rgb, picture.stride,
                                    picture.width, picture.height);
    const Planes plain = ConvertRows(PlainYuv420RowPairConverter(), picture.rgb, picture.stride,
                                     picture.width, picture.height);
    EXPECT_TRUE(fast.y == plain.y);
    EXPECT_TRUE(fast.u == plain.u);
    EXPECT_TRUE(fast.v == plain.v);
    EXPECT_EQ(plain.y[static_cast<size_t>(c.width)], Planes::kMark) << "the plain kernel wrote past the row";
  }
}

// The whole conversion (bands in parallel, black row pairs written straight) gives what the plain kernel
// gives each row pair, with every stride larger than the rows.
TEST(RgbToYuv420, FrameMatchesThePlainKernelRowByRow) {
  std::mt19937 random(7);
  const int width = 726, height = 40;
  // Rows 8-15 and the last two are black, as the bars round a fitted frame; row 20 is black but its
  // pair's other row is not; rows 24-31 are black but for one byte of 255 in the second 64 bytes
  // of row 24, and one at the very end of row 29.
  const Picture picture = MakePicture(width, height, [&](int x, int y, int c) {
    if (y >= 24 && y < 32)
      return (y == 24 && 3 * x + c == 100) || (y == 29 && x == width - 1 && c == 2) ? uint8_t{255}
                                                                                    : uint8_t{0};
    const bool black = (y >= 8 && y < 16) || y >= height - 2 || y == 20;
    return black ? uint8_t{0} : static_cast<uint8_t>(random());
  });
  const Planes expected =
      ConvertRows(PlainYuv420RowPairConverter(), picture.rgb, picture.stride, width, height);
  Planes got(width, height);
  RgbToYuv420(picture.rgb.data(), picture.stride, width, height,
              {got.y.data(), got.yStride, got.u.data(), got.cStride, got.v.data(), got.cStride});
  EXPECT_TRUE(got.y == expected.y);
  EXPECT_TRUE(got.u == expected.u);
  EXPECT_TRUE(got.v == expected.v);
}

}  // namespace
}  // namespace facereel
