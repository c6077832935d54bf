// The image file module against OpenCV's codecs, which the program used before: every format gives the
// pixels OpenCV's decoder gave (in the R, G, B, A order and at the 8 bits the textures take them), and
// the PNG writer writes the file OpenCV's writer wrote.
#include "engine/media/image_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/image_bytes.h"

namespace facereel::engine {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the textures took from OpenCV: its picture as it decodes it unchanged, brought to 8-bit RGBA.
cv::Mat OpenCvRgba(const Bytes& bytes) {
  cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
  if (decoded.empty()) return decoded;
  if (decoded.depth() == CV_16U) decoded.convertTo(decoded, CV_8U, 1.0 / 257.0);
  static constexpr int kToRgba[] = {-1, cv::COLOR_GRAY2RGBA, -1, cv::COLOR_BGR2RGBA, cv::COLOR_BGRA2RGBA};
  cv::Mat rgba;
  cv::cvtColor(decoded, rgba, kToRgba[decoded.channels()]);
  return rgba;
}

void ExpectSamePixels(const cv::Mat& got, const cv::Mat& want) {
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.type(), CV_8UC4);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0);
}

Bytes Encoded(const std::string& extension, const cv::Mat& picture, const std::vector<int>& parameters = {}) {
  Bytes bytes;
  EXPECT_TRUE(cv::imencode(extension, picture, bytes, parameters)) << extension;
  return bytes;
}

TEST(ImageFile, JpegPhotosDecodeToOpenCvsPixels) {
  for (const char* name : {"2008_001322.jpg", "Tom_Cruise_avp_2014_4.jpg", "bald_guys.jpg", "dogs.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes bytes = FileBytes(testing::FacePhoto(name));
    ExpectSamePixels(DecodeImageRgba(bytes), OpenCvRgba(bytes));
  }
}

// Photos in the encodings cameras and editors write, made from a real photo.
TEST(ImageFile, EncodedVariantsDecodeToOpenCvsPixels) {
  const cv::Mat bgr = cv::imread(testing::FacePhoto("2008_002079.jpg").string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(bgr.empty());
  cv::Mat grey, bgra16, grey16, bgra;
  cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  bgra.col(5).setTo(cv::Scalar(10, 20, 30, 40));  // some transparency
  bgra.convertTo(bgra16, CV_16U, 257.0);
  bgra16.col(7).setTo(cv::Scalar(128, 383, 65407, 32896));  // samples between two 8-bit values
  grey.convertTo(grey16, CV_16U, 251.0);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"JPEG, grey", Encoded(".jpg", grey)},
      {"JPEG, progressive", Encoded(".jpg", bgr, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
      {"JPEG, with restart markers", Encoded(".jpg", bgr, {cv::IMWRITE_JPEG_RST_INTERVAL, 4})},
      {"PNG, colour", Encoded(".png", bgr)},
      {"PNG, grey", Encoded(".png", grey)},
      {"PNG, colour with alpha", Encoded(".png", bgra)},
      {"PNG, 16-bit colour with alpha", Encoded(".png", bgra16)},
      {"PNG, 16-bit grey", Encoded(".png", grey16)},
      {"PNG, binary", Encoded(".png", grey > 100, {cv::IMWRITE_PNG_BILEVEL, 1})},
      {"BMP", Encoded(".bmp", bgr)},
      {"WebP, lossless", Encoded(".webp", bgra, {cv::IMWRITE_WEBP_QUALITY, 101})},
      {"TIFF", Encoded(".tiff", bgr)},
      {"PPM", Encoded(".ppm", bgr)},
      {"PGM", Encoded(".pgm", grey)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSamePixels(DecodeImageRgba(c.bytes), OpenCvRgba(c.bytes));
  }
}

// A photo cut short in its picture data still decodes, with the rows before the cut as OpenCV gave them
// (it left the rest as the memory happened to be; here they are what the decoder makes of nothing).
TEST(ImageFile, JpegsCutShortKeepTheRowsBeforeTheCut) {
  const Bytes whole = FileBytes(testing::FacePhoto("2008_001322.jpg"));
  const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 2 / 3));
  const cv::Mat got = DecodeImageRgba(cut);
  const cv::Mat want = OpenCvRgba(cut);
  ASSERT_EQ(got.size(), want.size());
  const cv::Rect top(0, 0, got.cols, got.rows / 2);
  ExpectSamePixels(got(top), want(top));
}

TEST(ImageFile, WhatIsNoPictureDecodesToNothing) {
  const Bytes jpegFile = FileBytes(testing::FacePhoto("2008_001322.jpg"));
  const Bytes pngFile = Encoded(".png", cv::Mat(40, 30, CV_8UC3, cv::Scalar(1, 2, 3)));
  Bytes hugeHeader = Encoded(".png", cv::Mat(1, 1, CV_8UC3));
  hugeHeader[16] = 0x7F;  // a width of about two thousand million pixels, with a wrong checksum
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"nothing", {}},
      {"text", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
      {"a JPEG's first bytes only", Bytes(jpegFile.begin(), jpegFile.begin() + 200)},
      {"a PNG cut short", Bytes(pngFile.begin(), pngFile.end() - 30)},
      {"a PNG whose header states an enormous width", hugeHeader},
      {"a BMP signature and nothing else", Bytes{'B', 'M', 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(DecodeImageRgba(c.bytes).empty());
    if (!c.bytes.empty()) {
      EXPECT_TRUE(cv::imdecode(c.bytes, cv::IMREAD_UNCHANGED).empty());  // as before
    }
  }
}

// Phone cameras store a photo as the sensor saw it and say in its EXIF metadata how to turn it: each
// of the eight orientations shows the photo upright, as galleries and browsers show it.
TEST(ImageFile, PhotosAreTurnedAsTheirExifOrientationSays) {
  const cv::Mat upright = testing::LoadRgb(testing::FacePhoto("2009_004587.jpg"));  // 400 x 500
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    cv::Mat stored;
    cv::cvtColor(testing::StoredForOrientation(upright, orientation), stored, cv::COLOR_RGB2BGR);
    const Bytes bytes =
        testing::WithExifOrientation(Encoded(".jpg", stored, {cv::IMWRITE_JPEG_QUALITY, 98}), orientation);
    const cv::Mat got = DecodeImageRgba(bytes);
    ASSERT_EQ(got.size(), upright.size());
    cv::Mat rgb;
    cv::cvtColor(got, rgb, cv::COLOR_RGBA2RGB);
    EXPECT_LT(cv::norm(rgb, upright, cv::NORM_L1) / static_cast<double>(upright.total() * 3), 3.0);
  }
}

// A picture whose header states more pixels than the limit is refused unread, whatever its format;
// a large JPEG is decoded scaled down to fit while it is decoded.
TEST(ImageFile, PicturesBeyondTheLimitsAreRefusedOrScaledDown) {
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("2009_004587.jpg"));
  cv::Mat large;
  cv::resize(photo, large, {1600, 2000});
  cv::cvtColor(large, large, cv::COLOR_RGB2BGR);
  const Bytes jpeg = Encoded(".jpg", large), png = Encoded(".png", large), bmp = Encoded(".bmp", large);
  const ImageLimits small{1'000'000, 0};
  const DecodedImage refused = DecodeImage(png, small);
  EXPECT_TRUE(refused.rgba.empty());
  EXPECT_TRUE(refused.tooLarge);
  EXPECT_EQ(refused.statedWidth, 1600);
  EXPECT_EQ(refused.statedHeight, 2000);
  // FFmpeg's decoders refuse before they allocate, without telling the size.
  EXPECT_TRUE(DecodeImage(bmp, small).rgba.empty());
  for (const Bytes* bytes : {&png, &bmp})
    EXPECT_EQ(DecodeImage(*bytes, {}).rgba.size(), cv::Size(1600, 2000));
  // A JPEG of 3.2 megapixels fits 1 megapixel at libjpeg's scale 4/8.
  const DecodedImage scaled = DecodeImage(jpeg, {1'000'000, 1'000'000});
  EXPECT_FALSE(scaled.tooLarge);
  EXPECT_EQ(scaled.rgba.size(), cv::Size(800, 1000));
  EXPECT_EQ(scaled.statedWidth, 1600);
  // Not even at 1/8 within the limit.
  EXPECT_TRUE(DecodeImage(jpeg, {40'000, 40'000}).tooLarge);
  // Other formats are shrunk after decoding.
  EXPECT_LE(static_cast<long long>(DecodeImage(png, {4'000'000, 1'000'000}).rgba.total()), 1'000'000);
  EXPECT_TRUE(DecodeImage(testing::PngStating(30000, 30000), {}).tooLarge);
}

TEST(ImageFile, PngsAreTheFilesOpenCvWrote) {
  const cv::Mat rgb = testing::LoadRgb(testing::FacePhoto("2008_001322.jpg"));
  const auto path = testing::ScratchDir("image-file") / "frame.png";
  ASSERT_TRUE(WritePng(path, rgb));
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  EXPECT_EQ(FileBytes(path), Encoded(".png", bgr));

  EXPECT_TRUE(WritePng(path, rgb(cv::Rect(3, 5, 31, 17))));  // rows apart in a larger picture
  EXPECT_EQ(cv::norm(cv::imread(path.string()), bgr(cv::Rect(3, 5, 31, 17)), cv::NORM_INF), 0);
}

TEST(ImageFile, PngsThatCannotBeWrittenAreReportedAndLeaveNoFile) {
  const auto dir = testing::ScratchDir("image-file-unwritable");
  const cv::Mat rgb(4, 4, CV_8UC3, cv::Scalar(9, 8, 7));
  EXPECT_FALSE(WritePng(dir / "missing-folder" / "frame.png", rgb));
  EXPECT_FALSE(WritePng(dir / "grey.png", cv::Mat(4, 4, CV_8UC1)));
  EXPECT_FALSE(WritePng(dir / "empty.png", cv::Mat()));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

}  // namespace
}  // namespace facereel::engine
