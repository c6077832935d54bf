// Shrinking by averaging gives the library's INTER_AREA pixels to the bit, on whole factors (summed
// here) and on the others (left to the library).
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "detection/area_shrink.h"

namespace facereel {
namespace {

struct ShrinkCase {
  const char* what;
  cv::Size from, to;
};

TEST(ShrinkAreaTest, GivesTheLibrarysAreaResizeToTheBit) {
  const ShrinkCase cases[] = {
      {"scene-cut thumbnail of 1280 x 720", {1280, 720}, {32, 24}},
      {"BlazeFace's view of 1280 x 720", {1280, 720}, {128, 72}},
      {"scene-cut thumbnail of 320 x 240", {320, 240}, {32, 24}},
      {"scene-cut thumbnail of a phone's 1080 x 1920", {1080, 1920}, {24, 32}},
      {"by three and four", {300, 200}, {100, 50}},
      {"by one and two", {64, 48}, {64, 24}},
      {"the same size", {40, 30}, {40, 30}},
      {"to one pixel", {250, 250}, {1, 1}},
      {"halved both ways: the library's own rounding", {640, 480}, {320, 240}},
      {"not whole", {320, 240}, {128, 96}},
      {"blocks of more than 257 rows", {20, 600}, {2, 2}},
  };
  for (const ShrinkCase& c : cases)
    for (int channels : {1, 3, 4})
      for (bool smooth : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << c.what << ", " << channels << " channels" << (smooth ? ", smooth" : ""));
        cv::Mat src(c.from, CV_8UC(channels));
        cv::randu(src, 0, 256);
        if (smooth) cv::GaussianBlur(src, src, cv::Size(9, 9), 3);
        cv::Mat expected, actual;
        cv::resize(src, expected, c.to, 0, 0, cv::INTER_AREA);
        ShrinkArea(src, actual, c.to);
        ASSERT_EQ(actual.size(), c.to);
        ASSERT_EQ(actual.type(), src.type());
        EXPECT_EQ(cv::norm(actual, expected, cv::NORM_INF), 0);
      }
}

// A part of a larger image in, a part of a larger image out: the target is written where it lies.
TEST(ShrinkAreaTest, ReadsAndWritesPartsOfLargerImages) {
  cv::Mat big(400, 700, CV_8UC3);
  cv::randu(big, 0, 256);
  const cv::Mat part = big(cv::Rect(30, 20, 600, 300));
  cv::Mat canvas(100, 100, CV_8UC3, cv::Scalar::all(7));
  cv::Mat target = canvas(cv::Rect(10, 20, 60, 30));
  ShrinkArea(part, target, target.size());
  EXPECT_EQ(target.data, canvas.ptr(20) + 3 * 10);
  cv::Mat expected;
  cv::resize(part, expected, cv::Size(60, 30), 0, 0, cv::INTER_AREA);
  EXPECT_EQ(cv::norm(target, expected, cv::NORM_INF), 0);
  EXPECT_EQ(canvas.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7));
  EXPECT_EQ(canvas.at<cv::Vec3b>(50, 70), cv::Vec3b(7, 7, 7));
}

}  // namespace
}  // namespace facereel
