// BlazeFace's short-range model: its outputs decoded from made-up tensors whose boxes are known, and
// the model itself on dlib's labelled photos.
#include <gtest/gtest.h>

#include <cmath>

#include "detection/blaze_face_decoder.h"
#include "detection/blaze_face_detector.h"
#include "engine/core/log.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

float Logit(float p) {
  return std::log(p / (1 - p));
}

// One anchor set to a face: centre offset (dx, dy), size (w, h), key point k at (dx + k, dy - k).
struct AnchorCase {
  int anchors;         // rows of the output: 512 or 384
  int index;           // the anchor given the face
  float cellX, cellY;  // its cell's centre in input pixels
};

class DecodeGrid : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(DecodeGrid, AnchorCellsRunRowByRowWithTheirAnchorsTogether) {
  const AnchorCase c = GetParam();
  std::vector<float> scores(c.anchors, Logit(0.1f)), boxes(c.anchors * kBlazeFaceValuesPerAnchor, 0.0f);
  scores[c.index] = Logit(0.9f);
  float* v = &boxes[c.index * kBlazeFaceValuesPerAnchor];
  v[0] = 3, v[1] = -2, v[2] = 20, v[3] = 24;
  for (int k = 0; k < 6; ++k) v[4 + 2 * k] = 3.0f + k, v[5 + 2 * k] = -2.0f - k;
  std::vector<BlazeFaceDetection> found;
  DecodeBlazeFaceGrid(scores.data(), boxes.data(), c.anchors, 0.5f, found);
  ASSERT_EQ(found.size(), 1u);
  const BlazeFaceDetection& d = found[0];
  EXPECT_NEAR(d.score, 0.9f, 1e-5f);
  EXPECT_FLOAT_EQ(d.box.x, c.cellX + 3 - 10);
  EXPECT_FLOAT_EQ(d.box.y, c.cellY - 2 - 12);
  EXPECT_FLOAT_EQ(d.box.width, 20);
  EXPECT_FLOAT_EQ(d.box.height, 24);
  for (int k = 0; k < 6; ++k) {
    EXPECT_FLOAT_EQ(d.keypoints[k].x, c.cellX + 3 + k);
    EXPECT_FLOAT_EQ(d.keypoints[k].y, c.cellY - 2 - k);
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, DecodeGrid,
                         ::testing::Values(AnchorCase{512, 0, 4, 4}, AnchorCase{512, 1, 4, 4},
                                           AnchorCase{512, 2, 12, 4}, AnchorCase{512, 32, 4, 12},
                                           AnchorCase{512, 511, 124, 124}, AnchorCase{384, 5, 8, 8},
                                           AnchorCase{384, 6, 24, 8}, AnchorCase{384, 48, 8, 24},
                                           AnchorCase{384, 383, 120, 120}));

TEST(DecodeGrid, KeepsScoresFromTheLimitAndIgnoresUnknownShapes) {
  std::vector<float> scores(384, Logit(0.59f)), boxes(384 * kBlazeFaceValuesPerAnchor, 1.0f);
  scores[7] = Logit(0.61f);
  scores[9] = 1000;  // a huge logit is a sure face, not an overflow
  std::vector<BlazeFaceDetection> found;
  DecodeBlazeFaceGrid(scores.data(), boxes.data(), 384, 0.6f, found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_FLOAT_EQ(found[1].score, 1.0f);
  found.clear();
  DecodeBlazeFaceGrid(scores.data(), boxes.data(), 100, 0.0f, found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(AnchorGridFor(100).cellsPerSide, 0);
}

TEST(MergeOverlappingDetections, OneScoreWeightedBoxPerFaceBestFirst) {
  BlazeFaceDetection weak, strong, elsewhere;
  weak.score = 0.25f, weak.box = {14, 10, 20, 20}, weak.keypoints[0] = {24, 20};
  strong.score = 0.75f, strong.box = {10, 10, 20, 20}, strong.keypoints[0] = {20, 16};
  elsewhere.score = 0.5f, elsewhere.box = {80, 80, 10, 10};
  const auto merged = MergeOverlappingDetections({weak, elsewhere, strong});
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_FLOAT_EQ(merged[0].score, 0.75f);
  EXPECT_FLOAT_EQ(merged[0].box.x, 11);
  EXPECT_FLOAT_EQ(merged[0].box.width, 20);
  EXPECT_FLOAT_EQ(merged[0].keypoints[0].x, 21);
  EXPECT_FLOAT_EQ(merged[0].keypoints[0].y, 17);
  EXPECT_EQ(merged[1].box, elsewhere.box);
  EXPECT_TRUE(MergeOverlappingDetections({}).empty());
}

class BlazeFaceModel : public ::testing::Test {
 protected:
  static BlazeFaceDetector& Detector() {
    static BlazeFaceDetector detector(testing::BlazeFacePath().string());
    return detector;
  }
};

// Two labelled faces (dlib's examples/faces/training.xml boxes) on a 360 x 480 photo.
TEST_F(BlazeFaceModel, FindsEachLabelledFaceOnceWithItsEyesInTheUpperHalf) {
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("2008_001009.jpg"));
  ASSERT_FALSE(Detector().empty());
  const std::vector<BlazeFaceDetection> found = Detector().Detect(photo);
  ASSERT_EQ(found.size(), 2u);
  for (const cv::Rect2f label : {cv::Rect2f(145, 79, 76, 76), cv::Rect2f(125, 214, 90, 91)}) {
    SCOPED_TRACE(::testing::Message() << "face at " << label.x << ", " << label.y);
    const auto it = std::find_if(found.begin(), found.end(), [&](const BlazeFaceDetection& d) {
      return label.contains(cv::Point2f(d.box.x + d.box.width / 2, d.box.y + d.box.height / 2));
    });
    ASSERT_NE(it, found.end());
    EXPECT_GT(it->score, 0.8f);
    EXPECT_NEAR(it->box.width, label.width, 0.25 * label.width);
    for (int eye : {0, 1}) {
      EXPECT_TRUE(it->box.contains(it->keypoints[eye]));
      EXPECT_LT(it->keypoints[eye].y, it->box.y + it->box.height / 2);
    }
    EXPECT_LT(it->keypoints[0].x, it->keypoints[1].x);  // the right eye is on the picture's left
  }
}

// Seven labelled faces 37 px wide on a 480-wide photo: under an eighth of the width, most are missed in
// the whole picture and found on its corner squares.
TEST_F(BlazeFaceModel, TiledSearchFindsFacesTooSmallForTheWholePicture) {
  const cv::Mat crowd = testing::LoadRgb(testing::FacePhoto("2008_004176.jpg"));
  const std::vector<cv::Rect2f> labels{{206, 230, 37, 37}, {162, 118, 37, 37}, {190, 82, 37, 37},
                                       {326, 78, 37, 37},  {222, 98, 37, 37},  {110, 86, 37, 37},
                                       {282, 102, 37, 37}};
  const auto countFound = [&](const std::vector<BlazeFaceDetection>& found) {
    return std::count_if(labels.begin(), labels.end(), [&](const cv::Rect2f& label) {
      return std::any_of(found.begin(), found.end(), [&](const BlazeFaceDetection& d) {
        return label.contains(cv::Point2f(d.box.x + d.box.width / 2, d.box.y + d.box.height / 2));
      });
    });
  };
  const auto whole = countFound(Detector().Detect(crowd)), tiled = countFound(Detector().DetectTiled(crowd));
  EXPECT_LT(whole, 7);
  EXPECT_GT(tiled, whole);
  EXPECT_GE(tiled, 6);
}

TEST_F(BlazeFaceModel, ScoresAFaceBoxHighAndTheSameBoxOverDogsOrWallLow) {
  const cv::Mat people = testing::LoadRgb(testing::FacePhoto("2008_001009.jpg"));
  EXPECT_GT(Detector().FaceScore(people, cv::Rect(145, 79, 76, 76)), 0.8f);
  EXPECT_LT(Detector().FaceScore(people, cv::Rect(250, 20, 76, 76)), 0.3f);  // the wall beside them
  const cv::Mat dogs = testing::LoadRgb(testing::FacePhoto("dogs.jpg"));
  EXPECT_TRUE(Detector().Detect(dogs).empty());
  // A box reaching out of the picture is seen with the picture's border repeated beyond it, not refused.
  const float cut = Detector().FaceScore(people, cv::Rect(-30, 400, 76, 76));
  EXPECT_GE(cut, 0.0f);
  EXPECT_LT(cut, 0.3f);
}

TEST(BlazeFaceDetector, MissingModelLogsItsNameAndFindsNothing) {
  engine::LogCapture log;
  BlazeFaceDetector detector("/nonexistent/blazeface.onnx");
  EXPECT_TRUE(detector.empty());
  EXPECT_EQ(log.texts(engine::LogLevel::Error),
            std::vector<std::string>{"Cannot load the BlazeFace model file \"/nonexistent/blazeface.onnx\"; "
                                     "scripts/setup installs it as blazeface_short_range_128.onnx."});
  const cv::Mat frame(240, 320, CV_8UC3, cv::Scalar::all(128));
  EXPECT_TRUE(detector.Detect(frame).empty());
  EXPECT_EQ(detector.FaceScore(frame, cv::Rect(10, 10, 50, 50)), 0.0f);
}

}  // namespace
}  // namespace facereel
