/*
 * Checks the copying between engine textures and OpenCV matrices in both directions. A texture's
 * first row is the bottom of the picture and a matrix's first row is the top, so row r on one side
 * matches row height - 1 - r on the other. TextureToMat allocates an empty destination but refuses
 * one of another size or type, and MatToTexture refuses a source that does not fit the texture.
 */
#include "bridge/mat_texture.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "engine/core/errors.h"

namespace facereel {
namespace {

using engine::Texture;
using engine::TextureFormat;

// A texture whose every byte differs from its neighbours, so a missed flip or offset shows.
Texture NumberedTexture(int width, int height, TextureFormat format) {
  Texture texture(width, height, format);
  auto bytes = texture.rawData();
  // The cast wraps at 256: byte 37 gets 260 - 256 = 4. Since 7 is odd, values repeat only after
  // 256 bytes, and the textures numbered here have at most 60.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return texture;
}

struct FormatCase {
  TextureFormat format;
  int matType;
};

class MatTextureFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MatTextureFormats, TextureToMatFlipsAndRoundTrips) {
  const auto [format, matType] = GetParam();
  const Texture texture = NumberedTexture(5, 3, format);
  cv::Mat mat;
  TextureToMat(texture, mat);
  ASSERT_EQ(mat.type(), matType);
  ASSERT_EQ(mat.rows, 3);
  ASSERT_EQ(mat.cols, 5);
  const int bpp = texture.bytesPerPixel();
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 5 * bpp; ++i)
      EXPECT_EQ(mat.ptr<uint8_t>(r)[i], texture.row(2 - r)[i]) << r << "," << i;

  Texture back(5, 3, format);
  MatToTexture(mat, back);
  EXPECT_TRUE(std::ranges::equal(back.GetRawTextureData(), texture.GetRawTextureData()));
}

INSTANTIATE_TEST_SUITE_P(AllFormats, MatTextureFormats,
                         ::testing::Values(FormatCase{TextureFormat::RGB24, CV_8UC3},
                                           FormatCase{TextureFormat::RGBA32, CV_8UC4},
                                           FormatCase{TextureFormat::R8, CV_8UC1}));

TEST(MatToTexture, DropsTheFourthChannelIntoRgb) {
  cv::Mat rgba(2, 2, CV_8UC4);
  rgba.at<cv::Vec4b>(0, 0) = {1, 2, 3, 4};
  rgba.at<cv::Vec4b>(0, 1) = {5, 6, 7, 8};
  rgba.at<cv::Vec4b>(1, 0) = {9, 10, 11, 12};
  rgba.at<cv::Vec4b>(1, 1) = {13, 14, 15, 16};
  Texture texture(2, 2, TextureFormat::RGB24);
  MatToTexture(rgba, texture);
  const std::vector<uint8_t> expected{9, 10, 11, 13, 14, 15, 1, 2, 3, 5, 6, 7};  // bottom row first
  EXPECT_TRUE(std::ranges::equal(texture.GetRawTextureData(), expected));
}

TEST(MatToTexture, ReadsRowsOfANonContinuousMatrix) {
  cv::Mat big(4, 6, CV_8UC3);
  cv::randu(big, 0, 256);
  // Rows of this view start 18 bytes apart but hold only 9 bytes each, so a single block copy
  // would pick up neighbouring pixels.
  const cv::Mat roi = big(cv::Rect(1, 1, 3, 2));
  ASSERT_FALSE(roi.isContinuous());
  Texture texture(3, 2, TextureFormat::RGB24);
  MatToTexture(roi, texture);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 3; ++c)
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(texture.row(1 - r)[c * 3 + ch], roi.at<cv::Vec3b>(r, c)[ch]);
}

TEST(MatToTexture, RejectsMismatchesAndLeavesTheTextureAlone) {
  struct Case {
    cv::Mat src;
    TextureFormat format;
  };
  // cv::Mat takes rows before columns, so Mat(4, 3) fits the texture of width 3 and height 4.
  const Case cases[] = {
      {cv::Mat(3, 4, CV_8UC3, cv::Scalar::all(9)), TextureFormat::RGB24},   // rows and columns swapped
      {cv::Mat(4, 3, CV_8UC3, cv::Scalar::all(9)), TextureFormat::RGBA32},  // three channels into four
      {cv::Mat(4, 3, CV_8UC1, cv::Scalar::all(9)), TextureFormat::RGB24},
      {cv::Mat(4, 3, CV_16UC3, cv::Scalar::all(9)), TextureFormat::RGB24},
  };
  for (const auto& c : cases) {
    Texture texture(3, 4, c.format);
    try {
      MatToTexture(c.src, texture);
      // Reached only when nothing was thrown; an exception of another type escapes the catch and
      // fails the test too.
      ADD_FAILURE() << "no error for " << cv::typeToString(c.src.type());
    } catch (const engine::ArgumentException& e) {
      EXPECT_EQ(e.paramName(), "src");
    }
    // The sources are filled with 9, so even a partly copied row would show here.
    EXPECT_TRUE(std::ranges::all_of(texture.GetRawTextureData(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(TextureToMat, WritesIntoAMatchingMatrixAndRejectsOthers) {
  const Texture texture = NumberedTexture(4, 3, TextureFormat::RGBA32);
  cv::Mat reused(3, 4, CV_8UC4, cv::Scalar::all(0));
  const uint8_t* storage = reused.data;
  TextureToMat(texture, reused);
  // An unchanged address shows that the matrix was filled in place rather than given a new
  // allocation.
  EXPECT_EQ(reused.data, storage);
  EXPECT_EQ(reused.ptr<uint8_t>(0)[0], texture.row(2)[0]);

  for (cv::Mat wrong :
       {cv::Mat(4, 3, CV_8UC4, cv::Scalar::all(5)), cv::Mat(3, 4, CV_8UC3, cv::Scalar::all(5))}) {
    try {
      TextureToMat(texture, wrong);
      ADD_FAILURE() << "no error for " << wrong.rows << "x" << wrong.cols << " "
                    << cv::typeToString(wrong.type());
    } catch (const engine::ArgumentException& e) {
      EXPECT_EQ(e.paramName(), "dst");
    }
    // countNonZero takes one channel, so the channels are laid side by side first. No byte may
    // differ from the fill value 5.
    EXPECT_EQ(cv::countNonZero(wrong.reshape(1) != 5), 0);
  }
}

}  // namespace
}  // namespace facereel
