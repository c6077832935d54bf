#include "tracking/flow_pyramid_ahead.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/photo_landmarks.h"

namespace facereel {
namespace {

bool SameLevels(const FlowPyramid& a, const FlowPyramid& b) {
  if (a.levels().size() != b.levels().size()) return false;
  for (size_t k = 0; k < a.levels().size(); ++k) {
    const cv::Mat &x = a.levels()[k], &y = b.levels()[k];
    if (x.size() != y.size() || x.type() != y.type() || cv::norm(x, y, cv::NORM_INF) != 0) return false;
  }
  return true;
}

// A pyramid built ahead is handed over only to the frame it was built for, from the very pixels it
// read, and is then the pyramid that frame would have built itself.
TEST(FlowPyramidAhead, HandsItsPyramidOnlyToTheFrameAndImageItWasBuiltFrom) {
  const cv::Mat frame = testing::FrontalFaceFrame();
  FlowPyramid expected;
  expected.Build(frame);
  FlowPyramidAhead ahead;
  EXPECT_EQ(ahead.Take(3, frame), nullptr) << "nothing was started";

  ahead.Start(3, frame, std::make_shared<FlowPyramid>());
  const std::shared_ptr<const FlowPyramid> built = ahead.Take(3, frame);
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(SameLevels(*built, expected));
  EXPECT_EQ(ahead.Take(3, frame), nullptr) << "a build is taken once";

  const cv::Mat copy = frame.clone();  // the same pixels in another buffer could have been drawn on
  const struct {
    long long index;
    const cv::Mat* img;
  } others[] = {{4, &frame}, {3, &copy}};
  for (const auto& other : others) {
    ahead.Start(3, frame, std::make_shared<FlowPyramid>());
    EXPECT_EQ(ahead.Take(other.index, *other.img), nullptr) << other.index;
  }
}

// A caller about to hand frame buffers on drops every build but the one of the frame it takes.
TEST(FlowPyramidAhead, DropsEveryBuildButTheOneOfTheFrameNamed) {
  const cv::Mat frame = testing::FrontalFaceFrame();
  FlowPyramidAhead ahead;
  ahead.Start(5, frame, std::make_shared<FlowPyramid>());
  ahead.DropUnless(5);
  EXPECT_NE(ahead.Take(5, frame), nullptr);

  auto into = std::make_shared<FlowPyramid>();
  ahead.Start(5, frame, into);
  ahead.DropUnless(6);
  EXPECT_EQ(into.use_count(), 1) << "the dropped build no longer holds its pyramid";
  EXPECT_EQ(ahead.Take(5, frame), nullptr);
}

}  // namespace
}  // namespace facereel
