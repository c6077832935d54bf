// Face boxes as the face searches compare them: by the centre a box holds, and the followed faces'
// predicted boxes without those the tracker has just ended.
#include <gtest/gtest.h>

#include "detection/face_boxes.h"

namespace facereel {
namespace {

TEST(FaceBoxes, ABoxStandsForTheFaceWhoseCentreItHolds) {
  struct Case {
    cv::Rect box, area;
    bool centred;
  };
  // The centre of (10, 20, 31, 41) is (25, 40): whole pixels, rounded down.
  for (const Case c :
       {Case{{10, 20, 31, 41}, {25, 40, 1, 1}, true}, Case{{10, 20, 31, 41}, {26, 40, 5, 5}, false},
        Case{{10, 20, 31, 41}, {0, 0, 25, 60}, false}, Case{{10, 20, 31, 41}, {0, 0, 26, 41}, true},
        Case{{-40, 0, 60, 60}, {-20, 0, 10, 60}, false}, Case{{-40, 0, 60, 60}, {-10, 29, 1, 2}, true}}) {
    SCOPED_TRACE(::testing::Message() << c.box << " in " << c.area);
    EXPECT_EQ(BoxCentre(c.box).x, c.box.x + c.box.width / 2);
    const std::vector<cv::Rect> others{{500, 500, 10, 10}};
    EXPECT_EQ(CentreInAny(c.box, std::vector<cv::Rect>{others[0], c.area}), c.centred);
    EXPECT_EQ(AnyCentredIn(c.area, std::vector<cv::Rect>{others[0], c.box}), c.centred);
    EXPECT_FALSE(CentreInAny(c.box, others));
    EXPECT_FALSE(AnyCentredIn(c.area, std::vector<cv::Rect>{}));
  }
}

TEST(FaceBoxes, FollowedFacesAreTheTrackersPredictionsLessTheEndedFaces) {
  const cv::Rect moving(100, 50, 40, 40), still(10, 10, 30, 30);
  RectangleTracker tracker;
  tracker.UpdateTrackedObjects({still, moving});
  tracker.UpdateTrackedObjects({still, moving + cv::Point(10, 0)});
  std::vector<cv::Rect> boxes{{1, 2, 3, 4}};
  PredictFollowedFaces(tracker, boxes);
  EXPECT_EQ(boxes, tracker.CreateCorrectionBySpeedOfRects());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_GT(boxes[1].x, moving.x + 10) << "moved on by its speed";

  // The still face is no longer seen until the tracker ends it; it stays listed, DELETED, for one update.
  while (tracker.trackedObjects()[0].state != TrackedState::DELETED) tracker.UpdateTrackedObjects({moving});
  ASSERT_EQ(tracker.trackedObjects().size(), 2u);
  PredictFollowedFaces(tracker, boxes);
  EXPECT_EQ(boxes, std::vector<cv::Rect>{tracker.CreateCorrectionBySpeedOfRects()[1]});

  PredictFollowedFaces(RectangleTracker(), boxes);
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace facereel
