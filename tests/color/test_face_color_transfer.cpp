// The per-face colour transfer: a fit that moves the mask's skin onto the face's skin in CIELAB, a
// matrix texture the shader can read, and a transfer between two real photos that brings the mean
// skin colour close.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "color/face_color_transfer.h"
#include "support/fixtures.h"
#include "support/photo_landmarks.h"

namespace facereel {
namespace {

cv::Vec3f Apply(const ColorMatrix& m, cv::Vec3f c) {
  cv::Vec3f out;
  for (int k = 0; k < 3; ++k) out[k] = m[k][0] * c[0] + m[k][1] * c[1] + m[k][2] * c[2] + m[k][3];
  return out;
}

cv::Vec3d MeanLab(const cv::Mat& rgbFloat) {
  cv::Mat lab;
  cv::cvtColor(rgbFloat, lab, cv::COLOR_RGB2Lab);
  const cv::Scalar m = cv::mean(lab);
  return {m[0], m[1], m[2]};
}

// Pale pink skin samples against the same skin darker and warmer.
TEST(ColorTransferFit, MovesTheMeanSkinColourOntoTheTarget) {
  cv::Mat src(60, 1, CV_32FC3), dst(60, 1, CV_32FC3);
  for (int i = 0; i < 60; ++i) {
    const float t = static_cast<float>(i % 12) / 12.0f;
    src.at<cv::Vec3f>(i) = {0.85f - 0.2f * t, 0.7f - 0.2f * t, 0.65f - 0.2f * t};
    dst.at<cv::Vec3f>(i) = {0.55f - 0.15f * t, 0.38f - 0.12f * t, 0.25f - 0.1f * t};
  }
  const ColorMatrix m = FaceColorTransfer::Fit(src, dst);
  cv::Mat moved(60, 1, CV_32FC3);
  for (int i = 0; i < 60; ++i) moved.at<cv::Vec3f>(i) = Apply(m, src.at<cv::Vec3f>(i));
  EXPECT_LT(cv::norm(MeanLab(moved) - MeanLab(dst)), 2.0);
  EXPECT_GT(cv::norm(MeanLab(src) - MeanLab(dst)), 20.0);

  // The same skin on both sides: nearly the identity.
  const ColorMatrix same = FaceColorTransfer::Fit(src, src);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(same[c][k], c == k ? 1.0f : 0.0f, 0.02f) << c << "," << k;
}

TEST(ColorTransferTexture, HoldsTheMatrixAsSixteenBitUnitsOfOne4096th) {
  engine::Texture t(kColorMatrixTexWidth, 1, engine::TextureFormat::R8);
  ColorMatrix m{{{1, 0, 0, 0}, {0, 0.5f, 0, -0.25f}, {0, 0, 2, 0}}};
  WriteColorMatrix(m, t);
  const uint8_t* b = t.row(0);
  const auto entry = [&](int i) {
    return static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8));
  };
  EXPECT_EQ(entry(0), 4096);
  EXPECT_EQ(entry(5), 2048);
  EXPECT_EQ(entry(7), -1024);
  EXPECT_EQ(entry(10), 8192);
}

// Two real faces: Tom Cruise's lit skin onto a face of another photo.
TEST(ColorTransferUpdate, BringsOnePhotosSkinCloseToAnothers) {
  const cv::Mat src = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg"));
  const cv::Mat dst = testing::LoadRgb(testing::FacePhoto("2009_004587.jpg"));
  const auto srcPoints = testing::FitLandmarks(src), dstPoints = testing::FitLandmarks(dst);
  ASSERT_EQ(srcPoints.size(), 68u);
  ASSERT_EQ(dstPoints.size(), 68u);

  FaceColorTransfer transfer;
  FaceColorTransfer::Face face;
  EXPECT_EQ(face.matrix, kIdentityColorMatrix) << "a new face";
  auto texture = transfer.Update(face, src, dst, srcPoints, dstPoints);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width(), kColorMatrixTexWidth);
  const ColorMatrix m = face.matrix;

  // Mean colour of each face's cheeks and nose, before and after the transfer.
  const auto cheeks = [](const cv::Mat& img, const std::vector<engine::Vector2>& p) {
    const cv::Point a(static_cast<int>(p[2].x), static_cast<int>(p[29].y));
    const cv::Point b(static_cast<int>(p[14].x), static_cast<int>(p[33].y));
    cv::Mat f;
    img(cv::Rect(a, b)).convertTo(f, CV_32FC3, 1.0 / 255);
    return f;
  };
  cv::Mat srcSkin = cheeks(src, srcPoints), moved = srcSkin.clone();
  for (auto it = moved.begin<cv::Vec3f>(); it != moved.end<cv::Vec3f>(); ++it) *it = Apply(m, *it);
  const cv::Vec3d target = MeanLab(cheeks(dst, dstPoints));
  EXPECT_LT(cv::norm(MeanLab(moved) - target), 0.5 * cv::norm(MeanLab(srcSkin) - target));

  // A second update eases towards the same fit, into the same texture.
  EXPECT_EQ(transfer.Update(face, src, dst, srcPoints, dstPoints), texture);
  EXPECT_NEAR(face.matrix[0][0], m[0][0], 1e-4);
}

}  // namespace
}  // namespace facereel
