// Decoding image bytes into a texture: photos of 16 bits a channel keep their picture at 8 bits.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <vector>

#include "engine/render/texture.h"

namespace facereel::engine {
namespace {

TEST(TextureDecode, SixteenBitPhotosBecomeEightBits) {
  // B, G, R as OpenCV stores them; one row, so the texture's bottom-row-first order changes nothing.
  cv::Mat photo(1, 2, CV_16UC3);
  photo.at<cv::Vec3w>(0, 0) = {0, 32896, 65535};
  photo.at<cv::Vec3w>(0, 1) = {65535, 257, 0};
  std::vector<uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", photo, png));

  Texture texture(1, 1, TextureFormat::RGBA32);
  ASSERT_TRUE(texture.LoadImage(png));
  ASSERT_EQ(texture.width(), 2);
  const std::vector<uint8_t> rgba(texture.GetRawTextureData().begin(), texture.GetRawTextureData().end());
  EXPECT_EQ(rgba, (std::vector<uint8_t>{255, 128, 0, 255, 0, 1, 255, 255}));
}

}  // namespace
}  // namespace facereel::engine
