#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <memory>
#include <vector>

#include "support/photo_landmarks.h"
#include "tracking/flow_pyramid.h"
#include "tracking/of_points_filter.h"

namespace facereel {
namespace {

// The image moved right by dx and down by dy, borders repeated.
cv::Mat Shifted(const cv::Mat& img, int dx, int dy) {
  cv::Mat out;
  const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::warpAffine(img, out, m, img.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
  return out;
}

// Points over the whole frame, its outermost rows and columns included, where the flow's window
// reaches into the pyramid's borders.
std::vector<cv::Point2f> PointsToTheEdges(cv::Size size) {
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  std::vector<cv::Point2f> points;
  for (float x : {0.0f, 1.5f, 6.0f, w / 3, w / 2, w - 7, w - 2, w - 1})
    for (float y : {0.0f, 1.5f, 6.0f, h / 3, h / 2, h - 7, h - 2, h - 1}) points.emplace_back(x, y);
  return points;
}

std::vector<cv::Point2f> LibraryFlow(const cv::Mat& before, const cv::Mat& after,
                                     const std::vector<cv::Point2f>& from) {
  std::vector<cv::Point2f> to;
  std::vector<uchar> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(before, after, from, to, status, err);
  return to;
}

std::vector<cv::Point2f> PyramidFlow(const FlowPyramid& before, const FlowPyramid& after,
                                     const std::vector<cv::Point2f>& from) {
  std::vector<cv::Point2f> to;
  std::vector<uchar> status;
  std::vector<float> err;
  const cv::Size window(FlowPyramid::kWindow, FlowPyramid::kWindow);
  cv::calcOpticalFlowPyrLK(before.levels(), after.levels(), from, to, status, err, window,
                           FlowPyramid::kMaxLevel);
  return to;
}

cv::Mat Grey(const cv::Mat& rgb) {
  cv::Mat grey;
  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  return grey;
}

// The flow between two pyramids is the library's own flow between the plain grey images, to the bit,
// whatever the frame's pixel format and whether the pyramid was built before into the same buffers
// (from another frame, so that nothing of it may be left).
TEST(FlowPyramidTest, FlowBetweenPyramidsIsTheLibrarysFlowBetweenThePlainFrames) {
  const cv::Mat rgb0 = testing::FrontalFaceFrame(), rgb1 = Shifted(rgb0, 3, 2);
  const std::vector<cv::Point2f> from = PointsToTheEdges(rgb0.size());
  const std::vector<cv::Point2f> expected = LibraryFlow(Grey(rgb0), Grey(rgb1), from);
  struct Case {
    const char* what;
    int code;  // from RGB to the frame's format; -1 keeps it
  };
  for (const Case& c :
       {Case{"RGB", -1}, Case{"RGBA", cv::COLOR_RGB2RGBA}, Case{"grey", cv::COLOR_RGB2GRAY}}) {
    SCOPED_TRACE(c.what);
    cv::Mat frame0 = rgb0, frame1 = rgb1;
    if (c.code >= 0) cv::cvtColor(rgb0, frame0, c.code), cv::cvtColor(rgb1, frame1, c.code);
    FlowPyramid before, after;
    before.Build(frame0);
    after.Build(frame1);
    EXPECT_EQ(PyramidFlow(before, after, from), expected);

    before.Build(cv::Mat(frame0.size(), frame0.type(), cv::Scalar::all(255)));
    after.Build(cv::Mat(frame1.size(), frame1.type(), cv::Scalar::all(0)));
    before.Build(frame0);
    after.Build(frame1);
    EXPECT_EQ(PyramidFlow(before, after, from), expected);
    EXPECT_EQ(before.size(), rgb0.size());
    EXPECT_EQ(before.type(), CV_8UC1);
  }
  FlowPyramid none;
  none.Build(cv::Mat());
  EXPECT_TRUE(none.empty());
}

// A pyramid somebody holds is never built into; one nobody holds is, so that steady flow from frame
// to frame lives in two pyramids.
TEST(FlowPyramidTest, ThePoolBuildsOnlyIntoPyramidsNobodyHolds) {
  const cv::Mat frame = testing::FrontalFaceFrame();
  FlowPyramidPool pool;
  std::shared_ptr<const FlowPyramid> held = pool.Build(frame);
  const cv::Mat heldLevel = held->levels()[0].clone();
  std::shared_ptr<const FlowPyramid> next = pool.Build(Shifted(frame, 5, 0));
  EXPECT_NE(next, held);
  EXPECT_EQ(cv::norm(held->levels()[0], heldLevel, cv::NORM_INF), 0);

  const FlowPyramid* dropped = held.get();
  held.reset();  // the filters moved on to `next`
  std::shared_ptr<const FlowPyramid> third = pool.Build(frame);
  EXPECT_EQ(third.get(), dropped);
  EXPECT_NE(third, next);
}

// A filter given the frame's pyramid flows its points as one given the frame itself.
TEST(FlowPyramidTest, AFilterOnTheFramesPyramidFlowsAsOneOnTheFrame) {
  const cv::Mat rgb = testing::FrontalFaceFrame();
  const std::vector<engine::Vector2> fitted = testing::DetectLandmarks(rgb);
  ASSERT_EQ(fitted.size(), 68u);
  OFPointsFilter onFrame(68), onPyramid(68);
  FlowPyramidPool pool;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    cv::Mat frame = Shifted(rgb, 2 * k, k);
    std::vector<engine::Vector2> a, b;
    onFrame.Process(frame, &fitted, &a);
    onPyramid.Process(pool.Build(frame), &fitted, &b);
    EXPECT_EQ(a, b);
  }
}

// A frame of a phone's size or more is flowed at half its size, and the points come back in the
// frame's pixels: a face moved by a few pixels is followed to within a fraction of one at every size.
TEST(FlowPyramidTest, APhoneSizedFrameIsFlowedAtHalfItsSizeAndItsPointsFollowTheFace) {
  struct Case {
    cv::Rect crop;  // of bald_guys.jpg, around one of its faces
    int scale;
  };
  for (const Case& c : {Case{{600, 800, 1280, 720}, 1}, Case{{0, 400, 1921, 1081}, 2}}) {
    SCOPED_TRACE(c.crop.width);
    cv::Mat frame0 = testing::LoadRgbPhoto("bald_guys.jpg", c.crop), frame1 = Shifted(frame0, 6, 3);
    FlowPyramid pyramid;
    pyramid.Build(frame0);
    EXPECT_EQ(pyramid.scale(), c.scale);
    EXPECT_EQ(pyramid.size(), cv::Size(c.crop.width / c.scale, c.crop.height / c.scale));
    EXPECT_EQ(pyramid.maxLevel(), c.scale == 1 ? FlowPyramid::kMaxLevel : FlowPyramid::kMaxLevel - 1);

    const std::vector<engine::Vector2> fitted = testing::DetectLandmarks(frame0);
    ASSERT_EQ(fitted.size(), 68u);
    OFPointsFilter filter(68);
    std::vector<engine::Vector2> still, moved;
    filter.Process(frame0, &fitted, &still);
    filter.Process(frame1, &fitted, &moved);
    // Points whose window at the top level stays inside the frame (the chin of this face is near
    // its bottom edge, where the shift brings in repeated rows).
    const float margin = 2.0f * FlowPyramid::kWindow;
    int followed = 0;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
      if (fitted[i].y > static_cast<float>(frame0.rows) - margin || fitted[i].x < margin ||
          fitted[i].x > static_cast<float>(frame0.cols) - margin || fitted[i].y < margin)
        continue;
      ++followed;
      EXPECT_NEAR(moved[i].x, fitted[i].x + 6, 0.35) << i;
      EXPECT_NEAR(moved[i].y, fitted[i].y + 3, 0.35) << i;
    }
    EXPECT_GT(followed, 50);
  }
}

}  // namespace
}  // namespace facereel
