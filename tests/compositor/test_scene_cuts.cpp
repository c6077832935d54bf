// Scene cuts: a frame replaced is a cut, a frame moved a little is not, and the first frame never is.
#include "compositor/scene_cuts.h"

#include <gtest/gtest.h>

#include "detection/area_shrink.h"
#include "support/clips.h"

namespace facereel {
namespace {

TEST(SceneCuts, AFrameReplacedIsACutAFrameMovedIsNot) {
  testing::ClipOptions moving;
  moving.motion = testing::ClipMotion::Horizontal;
  const cv::Mat first = testing::MakeFaceFrame(moving, 0), next = testing::MakeFaceFrame(moving, 1);
  testing::ClipOptions other;
  other.photos = {"2008_002506.jpg"};
  const cv::Mat replaced = testing::MakeFaceFrame(other, 0);
  constexpr float kThreshold = 0.1f;

  SceneCuts cuts;
  EXPECT_FALSE(cuts.IsCut(replaced, nullptr, kThreshold)) << "the first frame has none before it";
  EXPECT_TRUE(cuts.IsCut(first, nullptr, kThreshold));
  EXPECT_FALSE(cuts.IsCut(next, nullptr, kThreshold));
  cuts.Reset();
  EXPECT_FALSE(cuts.IsCut(replaced, nullptr, kThreshold)) << "after a reset the frame before is gone";
  // A thumbnail made ahead counts as the frame's own, as if made here.
  cv::Mat ahead;
  ShrinkArea(first, ahead, SceneCuts::ThumbnailSize(first.size()));
  EXPECT_TRUE(cuts.IsCut(replaced, &ahead, kThreshold)) << "the frame looked at is the thumbnail's";
}

}  // namespace
}  // namespace facereel
