// The feathered coverage: nothing at the outline itself, full coverage beyond the band, a band that
// widens towards the top, and holes that fall to nothing.
#include <gtest/gtest.h>

#include "bridge/mat_texture.h"
#include "mask/feathered_alpha_mask.h"

namespace facereel {
namespace {

using engine::Vector2;

// Coverage at column x, row y (row 0 at the top, as drawn).
class FeatheredMask : public ::testing::Test {
 protected:
  static constexpr int kSize = 200;
  // A square outline from 0.2 to 0.8 (columns and rows 40 to 160) with a square hole in its middle.
  const std::vector<Vector2> outline{{0.2f, 0.2f}, {0.8f, 0.2f}, {0.8f, 0.8f}, {0.2f, 0.8f}};
  const std::vector<Vector2> hole{{0.45f, 0.45f}, {0.55f, 0.45f}, {0.55f, 0.55f}, {0.45f, 0.55f}};

  cv::Mat Draw(const std::vector<std::vector<Vector2>>& holes, FeatherWidths widths) {
    auto texture = CreateFeatheredAlphaMask(kSize, kSize, outline, holes, widths);
    EXPECT_EQ(texture->format(), engine::TextureFormat::RGB24);
    cv::Mat rgb;
    TextureToMat(*texture, rgb);
    return rgb;
  }
  static int At(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x)[0]; }
};

TEST_F(FeatheredMask, FallsToNothingAtTheOutlineAndIsFullBeyondTheBand) {
  FeatherWidths widths;
  widths.outline = 0.1f;  // 20 pixels
  widths.forehead = 1;
  const cv::Mat m = Draw({}, widths);
  for (auto [x, y] : {std::pair{10, 100}, std::pair{100, 190}, std::pair{39, 39}}) EXPECT_EQ(At(m, x, y), 0);
  // Bottom edge (row 160) upwards: a few levels at the rim, rising smoothly, full past 20 pixels.
  EXPECT_LE(At(m, 100, 159), 8);
  int previous = 0;
  for (int y = 159; y >= 130; --y) {
    EXPECT_GE(At(m, 100, y), previous);
    previous = At(m, 100, y);
  }
  EXPECT_EQ(At(m, 100, 130), 255);
  EXPECT_NEAR(At(m, 100, 150), 128, 20);  // half way through the band
  // Grey: the three channels agree.
  const cv::Vec3b p = m.at<cv::Vec3b>(150, 100);
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
}

TEST_F(FeatheredMask, BandWidensTowardsTheTopAndHolesFallToNothing) {
  FeatherWidths widths;
  widths.outline = 0.05f;  // 10 pixels at the bottom
  widths.forehead = 3;     // 30 at the top
  widths.holes = 0.03f;
  const cv::Mat m = Draw({hole}, widths);
  // Ten pixels in from the bottom edge is full; ten pixels in from the top edge is not yet.
  EXPECT_EQ(At(m, 100, 150), 255);
  EXPECT_LT(At(m, 100, 50), 128);
  EXPECT_GT(At(m, 100, 68), At(m, 100, 50));
  // v up: the texture's bottom rows hold the drawing's bottom, as for the blurred alpha mask.
  auto texture = CreateFeatheredAlphaMask(kSize, kSize, outline, {hole}, widths);
  EXPECT_EQ(texture->row(kSize - 1 - 150)[3 * 100], 255);
  EXPECT_LT(texture->row(kSize - 1 - 50)[3 * 100], 128);
  // The hole: nothing inside, rising outside its edge, full well away from it.
  EXPECT_EQ(At(m, 100, 100), 0);
  EXPECT_EQ(At(m, 91, 100), 0);
  EXPECT_GT(At(m, 116, 100), At(m, 112, 100));
  EXPECT_EQ(At(m, 125, 100), 255);
}

}  // namespace
}  // namespace facereel
