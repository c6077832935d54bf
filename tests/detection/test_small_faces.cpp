// Small faces: which corner squares a frame searches, and on a crowd of faces a tenth of the frame wide,
// the faces found in a corner square and the followed faces kept by their own crops, while a box of
// the whole search over two neighbours is dropped; on the crowd a fifteenth of the width, the faces
// the finer squares find.
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "detection/small_faces.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

TEST(SmallFaceSquares, AllInTheFirstFrameThenOneCornerEveryIntervalInTurn) {
  struct Case {
    long long composed;
    int interval, first, count;
  };
  constexpr int kAll = BlazeFaceDetector::kTiles;
  for (const Case c : {Case{0, 8, 0, kAll}, Case{1, 8, 0, 0}, Case{7, 8, 0, 0}, Case{8, 8, 1, 1},
                       Case{16, 8, 2, 1}, Case{24, 8, 3, 1}, Case{32, 8, 0, 1}, Case{40, 8, 1, 1},
                       Case{3, 1, 3, 1}, Case{0, 0, 0, 0}, Case{8, 0, 0, 0}, Case{-1, 8, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "frame " << c.composed << ", interval " << c.interval);
    const CornerSquares squares = SmallFaceSquares(c.composed, c.interval);
    EXPECT_EQ(squares.count, c.count);
    if (c.count > 0) {
      EXPECT_EQ(squares.first, c.first);
    }
  }
}

bool CentredIn(const cv::Rect& box, const cv::Rect2f& face) {
  return face.contains(cv::Point2f(box.x + box.width / 2.0f, box.y + box.height / 2.0f));
}

size_t CountFacesFound(const std::vector<cv::Rect>& boxes, const std::vector<cv::Rect2f>& faces) {
  return static_cast<size_t>(std::count_if(faces.begin(), faces.end(), [&](const cv::Rect2f& f) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const cv::Rect& b) { return CentredIn(b, f); });
  }));
}

TEST(SmallFaces, CornerSquaresFindTheCrowdAndNothingOnAPlainWall) {
  static BlazeFaceDetector blazeFace(testing::BlazeFacePath().string());
  static LandmarkDetector landmarks(testing::ShapePredictorPath().string());
  std::vector<cv::Rect2f> faces;
  const cv::Mat crowd = testing::MakeCrowdFrame(&faces);
  const RectangleTracker none;
  std::vector<cv::Rect> found;
  for (int tile = 0; tile < BlazeFaceDetector::kTiles; ++tile)
    AddCornerFaces(crowd, tile, none, found, blazeFace, landmarks);
  EXPECT_EQ(CountFacesFound(found, faces), faces.size());
  EXPECT_EQ(found.size(), faces.size()) << "one box a face";

  // Faces followed already are not found again.
  RectangleTracker followed;
  followed.UpdateTrackedObjects(found);
  std::vector<cv::Rect> again;
  for (int tile = 0; tile < BlazeFaceDetector::kTiles; ++tile)
    AddCornerFaces(crowd, tile, followed, again, blazeFace, landmarks);
  EXPECT_TRUE(again.empty());

  const cv::Mat wall(crowd.size(), CV_8UC3, cv::Scalar(200, 190, 180));
  std::vector<cv::Rect> onWall;
  for (int tile = 0; tile < BlazeFaceDetector::kTiles; ++tile)
    AddCornerFaces(wall, tile, none, onWall, blazeFace, landmarks);
  EXPECT_TRUE(onWall.empty());
}

TEST(SmallFaces, TheFinerSquaresFindFacesASixteenthOfTheWidthThatTheCornerSquaresMiss) {
  static BlazeFaceDetector blazeFace(testing::BlazeFacePath().string());
  static LandmarkDetector landmarks(testing::ShapePredictorPath().string());
  std::vector<cv::Rect2f> faces;
  const cv::Mat frame = testing::MakeWideCrowdFrame(&faces);
  ASSERT_LT(faces.front().width * 14, frame.cols);
  const RectangleTracker none;
  std::vector<cv::Rect> byCorners, byAll;
  for (int tile = 0; tile < BlazeFaceDetector::kTiles; ++tile) {
    if (tile < BlazeFaceDetector::kCornerTiles)
      AddCornerFaces(frame, tile, none, byCorners, blazeFace, landmarks);
    AddCornerFaces(frame, tile, none, byAll, blazeFace, landmarks);
  }
  EXPECT_LT(CountFacesFound(byCorners, faces), faces.size() - 2) << "the corner squares see them too small";
  EXPECT_EQ(CountFacesFound(byAll, faces), faces.size());
  EXPECT_EQ(byAll.size(), faces.size()) << "one box a face, none on the grey ground";
}

TEST(SmallFaces, FollowedFacesAreFoundOnTheirCropsAndABoxOverTwoIsDropped) {
  static BlazeFaceDetector blazeFace(testing::BlazeFacePath().string());
  std::vector<cv::Rect2f> faces;
  const cv::Mat crowd = testing::MakeCrowdFrame(&faces);
  std::vector<cv::Rect> boxes;
  for (const cv::Rect2f& f : faces) boxes.emplace_back(f);
  RectangleTracker tracker;
  tracker.UpdateTrackedObjects(boxes);

  // The whole search gives one box over the two faces closest together, and no other.
  size_t a = 0, b = 1;
  for (size_t i = 0; i < faces.size(); ++i)
    for (size_t j = i + 1; j < faces.size(); ++j)
      if (cv::norm(faces[i].tl() - faces[j].tl()) < cv::norm(faces[a].tl() - faces[b].tl())) a = i, b = j;
  const cv::Rect merged(faces[a] | faces[b]);
  std::vector<cv::Rect> detected{merged};
  FollowSmallFaces(crowd, tracker, detected, blazeFace);
  EXPECT_EQ(std::count(detected.begin(), detected.end(), merged), 0);
  EXPECT_EQ(CountFacesFound(detected, faces), faces.size());
  EXPECT_EQ(detected.size(), faces.size());

  // Where the faces have gone, nothing is found for them.
  const cv::Mat wall(crowd.size(), CV_8UC3, cv::Scalar(200, 190, 180));
  std::vector<cv::Rect> onWall;
  FollowSmallFaces(wall, tracker, onWall, blazeFace);
  EXPECT_TRUE(onWall.empty());
}

}  // namespace
}  // namespace facereel
