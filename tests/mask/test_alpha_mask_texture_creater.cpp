#include "mask/alpha_mask_texture_creater.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace facereel {
namespace {

using engine::Vector2;

constexpr int kSize = 512;  // a power of two, so pixel -> UV -> pixel is exact

// A polygon given in top-row-first pixels, as UV points for a kSize x kSize texture.
std::vector<Vector2> Uv(const std::vector<cv::Point>& pixels) {
  std::vector<Vector2> uv;
  for (const auto& p : pixels) uv.push_back({p.x / float(kSize), (kSize - p.y) / float(kSize)});
  return uv;
}

// The texture as a top-row-first grey image; fails the test unless R = G = B everywhere.
cv::Mat GreyOf(const engine::Texture& texture) {
  EXPECT_EQ(texture.format(), engine::TextureFormat::RGB24);
  cv::Mat grey(texture.height(), texture.width(), CV_8UC1);
  int unequal = 0;
  for (int r = 0; r < texture.height(); ++r) {
    const uint8_t* texel = texture.row(texture.height() - 1 - r);
    for (int c = 0; c < texture.width(); ++c, texel += 3) {
      grey.at<uint8_t>(r, c) = texel[0];
      unequal += texel[1] != texel[0] || texel[2] != texel[0];
    }
  }
  EXPECT_EQ(unequal, 0) << "texels whose channels differ";
  return grey;
}

// What the mask must look like, drawn on one channel straight from the pixel polygons.
cv::Mat Expected(int size, const std::vector<cv::Point>& outline,
                 const std::vector<std::vector<cv::Point>>& holes, cv::Size outlineKernel,
                 cv::Size holeKernel) {
  cv::Mat a(size, size, CV_8UC1, cv::Scalar(0)), b(size, size, CV_8UC1, cv::Scalar(0));
  cv::fillConvexPoly(a, outline, cv::Scalar(255), cv::LINE_AA);
  cv::blur(a, a, outlineKernel, cv::Point(-1, -1), cv::BORDER_REFLECT_101);
  for (const auto& h : holes) cv::fillConvexPoly(b, h, cv::Scalar(255), cv::LINE_AA);
  cv::blur(b, b, holeKernel, cv::Point(-1, -1), cv::BORDER_CONSTANT);
  cv::Mat x;
  cv::bitwise_xor(a, b, x);
  return x;
}

int Differences(const cv::Mat& a, const cv::Mat& b) {
  return cv::countNonZero(a != b);
}

// Pixels of row r, columns [c0, c1), that are neither black nor white.
int SoftPixels(const cv::Mat& grey, int r, int c0, int c1) {
  int n = 0;
  for (int c = c0; c < c1; ++c) n += grey.at<uint8_t>(r, c) != 0 && grey.at<uint8_t>(r, c) != 255;
  return n;
}

const std::vector<cv::Point> kOctagon{{200, 60},  {330, 70},  {440, 190}, {450, 320},
                                      {340, 450}, {190, 440}, {70, 330},  {60, 200}};
const std::vector<cv::Point> kSquare{{100, 100}, {400, 100}, {400, 400}, {100, 400}};
const std::vector<cv::Point> kHole{{200, 200}, {300, 200}, {300, 300}, {200, 300}};

TEST(AlphaMaskTexture, OutlineAloneIsWhiteInsideBlackOutsideWithASoftEdge) {
  const auto texture = AlphaMaskTextureCreater::CreateAlphaMaskTexture(kSize, kSize, Uv(kOctagon), {});
  ASSERT_EQ(texture->width(), kSize);
  ASSERT_EQ(texture->height(), kSize);
  const cv::Mat grey = GreyOf(*texture);
  EXPECT_EQ(Differences(grey, Expected(kSize, kOctagon, {}, {15, 15}, {5, 5})), 0);
  EXPECT_EQ(grey.at<uint8_t>(256, 256), 255);
  EXPECT_EQ(grey.at<uint8_t>(10, 10), 0);
  EXPECT_GT(SoftPixels(grey, 256, 0, 256), 10);
}

TEST(AlphaMaskTexture, HoleInsideTheOutlineIsBlackWithANarrowerEdge) {
  const auto texture =
      AlphaMaskTextureCreater::CreateAlphaMaskTexture(kSize, kSize, Uv(kSquare), {Uv(kHole)});
  const cv::Mat grey = GreyOf(*texture);
  EXPECT_EQ(Differences(grey, Expected(kSize, kSquare, {kHole}, {15, 15}, {5, 5})), 0);
  EXPECT_EQ(grey.at<uint8_t>(250, 250), 0);
  EXPECT_EQ(grey.at<uint8_t>(250, 150), 255);
  // Box kernels 15 (512 * 0.03 = 15.36) and 5 (512 * 0.01 = 5.12): a straight edge ramps over about
  // kernel - 1 pixels, plus the anti-aliased pixel.
  const int outlineEdge = SoftPixels(grey, 250, 60, 140), holeEdge = SoftPixels(grey, 250, 170, 230);
  EXPECT_GE(outlineEdge, 14);
  EXPECT_LE(outlineEdge, 16);
  EXPECT_GE(holeEdge, 4);
  EXPECT_LE(holeEdge, 6);
}

TEST(AlphaMaskTexture, CombinesTheCanvasesByExclusiveOr) {
  // Holes reaching outside the outline and to the border: outside the outline the hole's own value
  // shows; the hole canvas's constant border darkens its edge.
  const std::vector<cv::Point> full{{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}};
  const std::vector<cv::Point> band{{0, 240}, {kSize, 240}, {kSize, 270}, {0, 270}};
  const auto texture =
      AlphaMaskTextureCreater::CreateAlphaMaskTexture(kSize, kSize, Uv(kOctagon), {Uv(band), Uv(full)});
  const cv::Mat grey = GreyOf(*texture);
  EXPECT_EQ(Differences(grey, Expected(kSize, kOctagon, {band, full}, {15, 15}, {5, 5})), 0);
  EXPECT_EQ(grey.at<uint8_t>(10, 10), 255);            // outside the outline: hole canvas only
  EXPECT_EQ(grey.at<uint8_t>(256, 256), 0);            // both white
  EXPECT_EQ(grey.at<uint8_t>(0, 256), 255 * 15 / 25);  // 5 x 5 window, two rows beyond the border
}

TEST(AlphaMaskTexture, OutlineCanvasReflectsAtTheBorder) {
  // An outline covering the whole texture stays white up to the edge; only a constant border would
  // darken it.
  const std::vector<cv::Point> full{{0, 0}, {kSize, 0}, {kSize, kSize}, {0, kSize}};
  const cv::Mat grey = GreyOf(*AlphaMaskTextureCreater::CreateAlphaMaskTexture(kSize, kSize, Uv(full), {}));
  EXPECT_EQ(cv::countNonZero(grey != 255), 0);
}

TEST(AlphaMaskTexture, UvTopLeftShowsAtTheTopLeftOfTheTexture) {
  const std::vector<Vector2> corner{{0, 1}, {0.2f, 1}, {0.2f, 0.8f}, {0, 0.8f}};
  const auto texture = AlphaMaskTextureCreater::CreateAlphaMaskTexture(kSize, kSize, corner, {});
  EXPECT_EQ(texture->row(kSize - 1)[0], 255);  // texture (0, 1): last stored row, first column
  EXPECT_EQ(texture->row(kSize - 1)[(kSize - 1) * 3], 0);
  EXPECT_EQ(texture->row(0)[0], 0);
}

TEST(AlphaMaskTexture, NonSquareSizesTruncateAndScaleEachAxis) {
  // 300.9 x 200.5 gives 300 x 200 pixels and kernels 9 x 6 and 3 x 2.
  const std::vector<cv::Point> outline{{30, 20}, {270, 20}, {270, 180}, {30, 180}};
  const std::vector<cv::Point> hole{{120, 80}, {180, 80}, {180, 120}, {120, 120}};
  auto uv = [](const std::vector<cv::Point>& pixels) {
    std::vector<Vector2> out;
    // Half-pixel offsets keep the float32 products away from whole numbers.
    for (const auto& p : pixels) out.push_back({(p.x + 0.5f) / 300.9f, (200.5f - p.y - 0.5f) / 200.5f});
    return out;
  };
  const auto texture =
      AlphaMaskTextureCreater::CreateAlphaMaskTexture(300.9f, 200.5f, uv(outline), {uv(hole)});
  ASSERT_EQ(texture->width(), 300);
  ASSERT_EQ(texture->height(), 200);
  const cv::Mat grey = GreyOf(*texture);
  cv::Mat a(200, 300, CV_8UC1, cv::Scalar(0)), b(200, 300, CV_8UC1, cv::Scalar(0)), expected;
  cv::fillConvexPoly(a, outline, cv::Scalar(255), cv::LINE_AA);
  cv::blur(a, a, {9, 6});
  cv::fillConvexPoly(b, hole, cv::Scalar(255), cv::LINE_AA);
  cv::blur(b, b, {3, 2}, {-1, -1}, cv::BORDER_CONSTANT);
  cv::bitwise_xor(a, b, expected);
  EXPECT_EQ(Differences(grey, expected), 0);
}

TEST(AlphaMaskTexture, TinyTexturesAreDrawnWithoutBlur) {
  // 30 px: both kernels would round down to zero; they are taken as one pixel.
  const std::vector<cv::Point> outline{{4, 4}, {26, 4}, {26, 26}, {4, 26}};
  auto uv = [](const std::vector<cv::Point>& pixels) {
    std::vector<Vector2> out;
    for (const auto& p : pixels) out.push_back({(p.x + 0.5f) / 30, (30 - p.y - 0.5f) / 30});
    return out;
  };
  const auto texture = AlphaMaskTextureCreater::CreateAlphaMaskTexture(30, 30, uv(outline), {});
  cv::Mat expected(30, 30, CV_8UC1, cv::Scalar(0));
  cv::fillConvexPoly(expected, outline, cv::Scalar(255), cv::LINE_AA);
  EXPECT_EQ(Differences(GreyOf(*texture), expected), 0);
}

}  // namespace
}  // namespace facereel
