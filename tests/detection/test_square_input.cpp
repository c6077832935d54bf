// The square that a network sees of an image: scaled straight from the image where the border falls
// on whole output pixels, and always the pixels of the image bordered first and scaled afterwards.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "detection/square_input.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

// The square as its contract states it: the region bordered, then scaled.
cv::Mat Reference(const cv::Mat& image, const cv::Rect& region, int border, int size) {
  const cv::Rect inside = region & cv::Rect(0, 0, image.cols, image.rows);
  if (inside.area() == 0) return cv::Mat(size, size, image.type(), cv::Scalar::all(0));
  cv::Mat bordered, out;
  cv::copyMakeBorder(image(inside), bordered, inside.y - region.y, region.br().y - inside.br().y,
                     inside.x - region.x, region.br().x - inside.br().x, border, cv::Scalar::all(0));
  cv::resize(bordered, out, cv::Size(size, size), 0, 0,
             region.width > size ? cv::INTER_AREA : cv::INTER_LINEAR);
  return out;
}

// The square around the whole image, as a whole-frame search takes it.
cv::Rect AroundTheWhole(cv::Size size) {
  const int side = std::max(size.width, size.height);
  return {(size.width - side) / 2, (size.height - side) / 2, side, side};
}

struct Case {
  const char* what;
  cv::Size imageSize;
  cv::Rect region;  // empty: around the whole image
  int border;
};

TEST(ScaleSquareTest, GivesThePixelsOfTheBorderedRegionScaled) {
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("2008_001322.jpg"));
  const Case cases[] = {
      // Whole frames in black bars: borders on whole output pixels, scaled straight from the image.
      {"320 x 240", {320, 240}, {}, cv::BORDER_CONSTANT},
      {"1280 x 720", {1280, 720}, {}, cv::BORDER_CONSTANT},
      {"720 x 1280", {720, 1280}, {}, cv::BORDER_CONSTANT},
      {"1920 x 1080", {1920, 1080}, {}, cv::BORDER_CONSTANT},
      {"200 x 150: shrunk by less than half", {200, 150}, {}, cv::BORDER_CONSTANT},
      // Borders that split output pixels, or an image enlarged: bordered first.
      {"854 x 480", {854, 480}, {}, cv::BORDER_CONSTANT},
      {"352 x 288", {352, 288}, {}, cv::BORDER_CONSTANT},
      {"96 x 72: enlarged", {96, 72}, {}, cv::BORDER_CONSTANT},
      // Crops round a face: inside, over an edge with repeated or black border pixels, wholly outside.
      {"inside", {320, 240}, {40, 20, 160, 160}, cv::BORDER_REPLICATE},
      {"over the left edge, repeated", {320, 240}, {-64, 40, 256, 256}, cv::BORDER_REPLICATE},
      {"over the corner, black", {320, 240}, {-32, -32, 256, 256}, cv::BORDER_CONSTANT},
      {"over the corner, black, small", {320, 240}, {-30, -30, 100, 100}, cv::BORDER_CONSTANT},
      {"wholly outside", {320, 240}, {400, 0, 200, 200}, cv::BORDER_CONSTANT},
  };
  constexpr int kSize = 128;
  cv::Mat out, scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::Mat image;
    cv::resize(photo, image, c.imageSize, 0, 0, cv::INTER_AREA);
    const cv::Rect region = c.region.empty() ? AroundTheWhole(c.imageSize) : c.region;
    ScaleSquare(image, region, c.border, kSize, out, scratch);
    ASSERT_EQ(out.size(), cv::Size(kSize, kSize));
    ASSERT_EQ(out.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(out, Reference(image, region, c.border, kSize), cv::NORM_INF), 0);
  }
}

}  // namespace
}  // namespace facereel
