/*
 * Compares the drawing helpers, the point conversions and the image hand-over with results worked
 * out independently. The drawing tests paint the expected picture with plain OpenCV calls on one
 * canvas, run the helper on another and demand identical pixels. The conversion test sends the
 * same three points through the vector, cv::Point2d and flat-array forms. The last test uses a
 * real landmark detector, whose number of detections tells which image it currently holds.
 */
#include "tracking/image_bridge_utils.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <random>

#include "engine/core/errors.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
using engine::Vector2;
using U = ImageBridgeUtils;

const cv::Scalar kColor(0, 255, 0, 255);
const cv::Scalar kWhite(255, 255, 255, 255);

// A new matrix per call, so the expected and actual pictures never share pixels. The grey of 30
// differs from both 0 and 255, so a fully painted pixel changes in every channel.
cv::Mat Canvas() {
  return cv::Mat(240, 320, CV_8UC3, cv::Scalar(30, 30, 30));
}

void ExpectSameImage(const cv::Mat& actual, const cv::Mat& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  // absdiff keeps the three channels, but countNonZero accepts one only; reshape(1) views the same
  // bytes as a single channel.
  cv::Mat diff;
  cv::absdiff(actual, expected, diff);
  EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);
}

// The fixed seed gives the same points on every run, and the ranges keep them at least 5 pixels
// inside the 320x240 canvas. Braced initialisation evaluates left to right, so x is always drawn
// from the generator before y.
std::vector<Vector2> RandomPoints(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(5, 315), y(5, 235);
  std::vector<Vector2> points(n);
  for (Vector2& p : points) p = {x(rng), y(rng)};
  return points;
}

// Font, scale, thickness and line type must match the helper's exactly, because the comparison
// tolerates no differing pixel, not even an anti-aliased edge.
void Label(cv::Mat& img, const std::string& text, cv::Point at) {
  cv::putText(img, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.5, kWhite, 1, cv::LINE_AA);
}

// The 68-point outline, written out pair by pair.
std::vector<std::pair<int, int>> FaceOutlineSegments() {
  std::vector<std::pair<int, int>> s;
  // Joins neighbours from a to b without returning to a: open(27, 30) gives 27-28, 28-29 and
  // 29-30.
  const auto open = [&](int a, int b) {
    for (int i = a; i < b; ++i) s.emplace_back(i, i + 1);
  };
  open(0, 16);
  open(27, 30);
  open(17, 21);
  open(22, 26);
  // The extra pair closes the run into a loop: five segments from 30 to 35 plus 30-35 make six.
  open(30, 35), s.emplace_back(30, 35);
  open(36, 41), s.emplace_back(36, 41);
  open(42, 47), s.emplace_back(42, 47);
  open(48, 59), s.emplace_back(48, 59);
  open(60, 67), s.emplace_back(60, 67);
  return s;
}

TEST(ImageBridgeUtilsDrawing, LandmarkSetsDrawSegmentsOrCirclesByCount) {
  struct Case {
    int count;
    std::vector<std::pair<int, int>> segments;  // empty: circles
  };
  const std::vector<Case> cases = {{68, FaceOutlineSegments()},
                                   {5, {{0, 1}, {1, 4}, {4, 3}, {3, 2}}},
                                   {6, {}},
                                   {17, {}},
                                   {73, {}},
                                   {1, {}}};
  // Guards the table itself: the open runs give 16 + 3 + 4 + 4 = 27 and the closed ones 6 + 6 + 6
  // + 12 + 8 = 38.
  ASSERT_EQ(cases[0].segments.size(), 65u);
  for (const Case& c : cases) {
    const std::vector<Vector2> points = RandomPoints(c.count, c.count);
    for (bool numbers : {false, true}) {
      cv::Mat expected = Canvas();
      for (auto [a, b] : c.segments)
        cv::line(expected, cv::Point(cvRound(points[a].x), cvRound(points[a].y)),
                 cv::Point(cvRound(points[b].x), cvRound(points[b].y)), kColor, 3);
      // The helper is given thickness 3 below, yet filled circles of radius 2 are expected, so the
      // thickness must not change their size.
      if (c.segments.empty())
        for (const Vector2& p : points)
          cv::circle(expected, cv::Point(cvRound(p.x), cvRound(p.y)), 2, kColor, -1);
      // Numbers go on last, since where they overlap a line or circle the later drawing shows.
      if (numbers)
        for (int i = 0; i < c.count; ++i)
          Label(expected, std::to_string(i), cv::Point(cvRound(points[i].x), cvRound(points[i].y)));

      // The three point forms draw the same picture.
      cv::Mat fromVectors = Canvas(), fromPoints = Canvas(), fromArray = Canvas();
      U::DrawFaceLandmark(fromVectors, points, kColor, 3, numbers);
      U::DrawFaceLandmark(fromPoints, U::ConvertVector2ListToPointList(points), kColor, 3, numbers);
      U::DrawFaceLandmark(fromArray, U::ConvertVector2ListToArray(points), kColor, 3, numbers);
      SCOPED_TRACE(::testing::Message() << c.count << " points, numbers " << numbers);
      ExpectSameImage(fromVectors, expected);
      ExpectSameImage(fromPoints, expected);
      ExpectSameImage(fromArray, expected);
    }
  }
}

TEST(ImageBridgeUtilsDrawing, FaceRectTextsDependOnTheForm) {
  // Fractions chosen so that corners must be rounded as sums: x + w = 160.6 gives 161, whereas
  // rounding 60.4 and 100.2 separately would give 160.
  const double x = 60.4, y = 80.6, w = 100.2, h = 90.5;
  const auto box = [&](cv::Mat& img) {
    cv::rectangle(img, cv::Point(60, 81), cv::Point(cvRound(x + w), cvRound(y + h)), kColor, 2);
  };
  // The baselines lie 20 and 5 pixels above the rounded top edge at 81.
  const cv::Point confidenceAt(60, 61), weightAt(60, 76);
  struct Case {
    std::vector<double> array;
    std::vector<std::pair<std::string, cv::Point>> texts;
  };
  const std::vector<Case> cases = {
      {{x, y, w, h}, {}},
      {{x, y, w, h, 0.75}, {{"detection_confidence : 0.75", confidenceAt}}},
      {{x, y, w, h, 1.25, 3},
       {{"detection_confidence : 1.25", confidenceAt}, {"weight_index : 3", weightAt}}},
  };
  for (const Case& c : cases) {
    cv::Mat expected = Canvas(), actual = Canvas();
    // Texts come before the box here and below, so the box covers any glyph pixels it meets.
    for (const auto& [text, at] : c.texts) Label(expected, text, at);
    box(expected);
    U::DrawFaceRect(actual, c.array, kColor, 2);
    SCOPED_TRACE(c.array.size());
    ExpectSameImage(actual, expected);
  }

  cv::Mat expected = Canvas(), fromRect = Canvas(), fromDetection = Canvas();
  box(expected);
  const engine::Rect r{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                       static_cast<float>(h)};
  U::DrawFaceRect(fromRect, r, kColor, 2);
  ExpectSameImage(fromRect, expected);

  Label(expected, "detection_confidence : 0.5", confidenceAt);
  Label(expected, "weight_index : 4", weightAt);
  box(expected);
  U::DrawFaceRect(fromDetection, RectDetection{r, 0.5, 4}, kColor, 2);
  ExpectSameImage(fromDetection, expected);
}

TEST(ImageBridgeUtilsConversions, RoundTripsKeepPointsAndResizeOnlyWhenNeeded) {
  // These coordinates are exact in float as well as in double, so the round trips can be compared
  // for equality without a tolerance.
  const std::vector<Vector2> vectors = {{1.5f, -2.25f}, {300.125f, 7}, {0, 0}};
  const std::vector<cv::Point2d> points = {{1.5, -2.25}, {300.125, 7}, {0, 0}};
  const std::vector<double> array = {1.5, -2.25, 300.125, 7, 0, 0};

  EXPECT_EQ(U::ConvertVector2ListToPointList(vectors), points);
  EXPECT_EQ(U::ConvertVector2ListToArray(vectors), array);
  EXPECT_EQ(U::ConvertPointListToVector2List(points), vectors);
  EXPECT_EQ(U::ConvertPointListToArray(points), array);
  EXPECT_EQ(U::ConvertArrayToVector2List(array), vectors);
  EXPECT_EQ(U::ConvertArrayToPointList(array), points);

  // Same length: overwritten in place, storage kept.
  std::vector<cv::Point2d> samePoints(3, {9, 9});
  const cv::Point2d* storage = samePoints.data();
  // Comparing addresses shows that the overload returns the caller's own list and not a copy.
  EXPECT_EQ(&U::ConvertVector2ListToPointList(vectors, samePoints), &samePoints);
  EXPECT_EQ(samePoints, points);
  EXPECT_EQ(samePoints.data(), storage);
  std::vector<double> sameArray(6, 9);
  EXPECT_EQ(U::ConvertPointListToArray(points, sameArray), array);

  // Other lengths end with exactly the source's length.
  std::vector<Vector2> longer(10, {9, 9}), shorter(1, {9, 9});
  EXPECT_EQ(U::ConvertArrayToVector2List(array, longer), vectors);
  EXPECT_EQ(U::ConvertPointListToVector2List(points, shorter), vectors);
  std::vector<double> longArray(11, 9);
  EXPECT_EQ(U::ConvertVector2ListToArray(vectors, longArray), array);
  std::vector<cv::Point2d> fewPoints;
  EXPECT_EQ(U::ConvertArrayToPointList(array, fewPoints), points);

  // Odd arrays drop the last entry; doubles narrow to the nearest float.
  EXPECT_EQ(U::ConvertArrayToPointList({1, 2, 3}), (std::vector<cv::Point2d>{{1, 2}}));
  EXPECT_EQ(U::ConvertArrayToVector2List({0.1, 0.2, 5}), (std::vector<Vector2>{{0.1f, 0.2f}}));
  EXPECT_TRUE(U::ConvertArrayToVector2List({}).empty());
}

TEST(ImageBridgeUtilsSetImage, RefusesARegionViewAndKeepsThePreviousImage) {
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg"));
  U::SetImage(detector, photo);
  // One face in the photo is the baseline: later counts of one or zero tell whether the photo or
  // the black image is held.
  ASSERT_EQ(detector.Detect().size(), 1u);

  const cv::Mat black(400, 400, CV_8UC3, cv::Scalar::all(0));
  // The view's rows are 600 bytes long but start 1200 bytes apart in the parent, which makes it
  // non-continuous.
  const cv::Mat view = black(cv::Rect(10, 10, 200, 200));
  try {
    U::SetImage(detector, view);
    FAIL() << "a region view was accepted";
  } catch (const engine::ArgumentException& e) {
    EXPECT_STREQ(e.what(), "imgMat.isContinuous() must be true.");
    EXPECT_EQ(e.paramName(), "imgMat");
  }
  // Still one face, so the refused call left the photo in place; the black pixels would have given
  // none.
  EXPECT_EQ(detector.Detect().size(), 1u);

  // A continuous RGBA matrix is handed over with its 4-byte pixels.
  cv::Mat rgba;
  cv::cvtColor(photo, rgba, cv::COLOR_RGB2RGBA);
  U::SetImage(detector, rgba);
  EXPECT_EQ(detector.Detect().size(), 1u);
  // The parent matrix is continuous and is accepted, so this time the count drops to zero.
  U::SetImage(detector, black);
  EXPECT_TRUE(detector.Detect().empty());
}

}  // namespace
}  // namespace facereel
