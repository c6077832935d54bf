/*
 * Runs LandmarkDetector on photos, drawn images and unusable model files, and checks the boxes,
 * points, errors and model loads that result. A detector takes its image through SetImage, returns
 * face boxes from Detect and fits points to one box in DetectLandmark. The fixture's tests share
 * one detector, which keeps the image the last test set. The LandmarkDetectorModel tests build
 * their own, because they follow the model from loading to release.
 */
#include "bridge/landmark_detector.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <numeric>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
using engine::Rect;
using engine::Vector2;

// The last argument is the bytes per pixel: 1 for grey, 3 for RGB, 4 for RGBA. No row stride is
// passed, so a matrix with gaps between its rows would be misread. A failed ASSERT_TRUE leaves
// only this helper; the calling test goes on with the previous image.
void SetMat(LandmarkDetector& d, const cv::Mat& m) {
  ASSERT_TRUE(m.isContinuous());
  d.SetImage(m.data, m.cols, m.rows, static_cast<int>(m.elemSize()));
}

float MeanY(const std::vector<Vector2>& p, int first, int last) {
  float sum = 0;
  for (int i = first; i <= last; ++i) sum += p[i].y;
  return sum / static_cast<float>(last - first + 1);
}

// The points a shape predictor fits to a plainly visible upright face: all near the box, in the
// 68-point layout (eyes above the nose tip above the mouth above the chin, right eye on the left).
void ExpectPlausibleFace(const std::vector<Vector2>& p, const Rect& box) {
  ASSERT_EQ(p.size(), 68u);
  // A 447-pixel box gives a margin of about 67 pixels, since fitted jaw points may lie somewhat
  // outside the detected box.
  const float mx = box.width * 0.15f, my = box.height * 0.15f;
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_GE(p[i].x, box.x - mx) << i;
    EXPECT_LE(p[i].x, box.x + box.width + mx) << i;
    EXPECT_GE(p[i].y, box.y - my) << i;
    EXPECT_LE(p[i].y, box.y + box.height + my) << i;
  }
  // Image y grows downwards, so the smaller mean is the higher feature. Averaging 12 eye points
  // and 20 mouth points keeps one badly fitted point from deciding the order.
  const float eyes = MeanY(p, 36, 47), mouth = MeanY(p, 48, 67);
  EXPECT_LT(eyes, p[30].y);
  EXPECT_LT(p[30].y, mouth);
  EXPECT_LT(mouth, p[8].y);
  EXPECT_LT(p[36].x, p[45].x);
  EXPECT_LT(p[0].x, p[16].x);
}

class LandmarkDetectorTest : public ::testing::Test {
 protected:
  // The model is loaded once for the suite. Each test must set its own image before it detects,
  // since the detector still points at pixels of an earlier test that may be gone.
  static void SetUpTestSuite() {
    detector_ = std::make_unique<LandmarkDetector>(testing::ShapePredictorPath().string());
  }
  // Drops the shared detector's hold on the model. The load counts expected further down rely on
  // that: a detector still alive would keep the model loaded, and no new load would be counted.
  static void TearDownTestSuite() { detector_.reset(); }
  static std::unique_ptr<LandmarkDetector> detector_;
};
std::unique_ptr<LandmarkDetector> LandmarkDetectorTest::detector_;

TEST_F(LandmarkDetectorTest, FindsAVisibleFaceAndFitsItsLandmarks) {
  const cv::Mat rgb = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg"));
  ASSERT_TRUE(detector_->IsReady());
  EXPECT_EQ(detector_->GetShapePredictorNumParts(), 68);
  SetMat(*detector_, rgb);
  const std::vector<Rect> faces = detector_->Detect();
  ASSERT_EQ(faces.size(), 1u);
  const Rect& f = faces[0];
  // The face fills the middle of the photo.
  EXPECT_GT(f.width, 300);
  EXPECT_EQ(f.width, f.height);
  EXPECT_GT(f.x + f.width / 2, rgb.cols * 0.3f);
  EXPECT_LT(f.x + f.width / 2, rgb.cols * 0.7f);
  ExpectPlausibleFace(detector_->DetectLandmark(f), f);
}

TEST_F(LandmarkDetectorTest, FindsEveryFaceOfAGroupInDetectorOrder) {
  // The detector reads the caller's pixels in place, so the image must outlive the calls.
  const cv::Mat group = testing::LoadRgb(testing::FacePhoto("2008_001322.jpg"));
  SetMat(*detector_, group);
  const std::vector<RectDetection> scored = detector_->DetectRectDetection();
  const std::vector<Rect> faces = detector_->Detect();
  ASSERT_EQ(faces.size(), 3u);
  ASSERT_EQ(scored.size(), faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(scored[i].rect, faces[i]) << i;
    EXPECT_GT(scored[i].detection_confidence, 0.0) << i;
    ExpectPlausibleFace(detector_->DetectLandmark(faces[i]), faces[i]);
  }
  // A lower threshold admits more (weaker) candidates, a higher one fewer.
  EXPECT_GE(detector_->Detect(-0.5).size(), faces.size());
  EXPECT_LT(detector_->Detect(5.0).size(), faces.size());
}

TEST_F(LandmarkDetectorTest, FindsNoFaceWhereThereIsNone) {
  cv::Mat plain(240, 320, CV_8UC3, cv::Scalar(120, 140, 160));
  cv::circle(plain, {160, 120}, 60, cv::Scalar(220, 190, 170), -1);
  // The list holds both matrices until the loop ends, so the pixels stay alive while the detector
  // reads them in place.
  for (const cv::Mat& img : {testing::LoadRgb(testing::FacePhoto("dogs.jpg")), plain}) {
    SetMat(*detector_, img);
    EXPECT_TRUE(detector_->Detect().empty());
  }
}

TEST_F(LandmarkDetectorTest, GreyAndRgbaInputsFindTheSameFace) {
  const cv::Mat rgb = testing::LoadRgb(testing::FacePhoto("2009_004587.jpg"));
  SetMat(*detector_, rgb);
  const std::vector<Rect> fromRgb = detector_->Detect();
  ASSERT_FALSE(fromRgb.empty());
  const std::vector<Vector2> pointsRgb = detector_->DetectLandmark(fromRgb[0]);

  cv::Mat rgba, grey;
  cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
  rgba.forEach<cv::Vec4b>([](cv::Vec4b& px, const int*) { px[3] = 0; });  // alpha must not matter
  SetMat(*detector_, rgba);
  // Exact equality, because the colour bytes are unchanged. The grey image mixes the channels into
  // new values, so its box gets a tolerance of 10 pixels below.
  EXPECT_EQ(detector_->Detect(), fromRgb);
  EXPECT_EQ(detector_->DetectLandmark(fromRgb[0]), pointsRgb);

  cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
  SetMat(*detector_, grey);
  const std::vector<Rect> fromGrey = detector_->Detect();
  ASSERT_FALSE(fromGrey.empty());
  EXPECT_NEAR(fromGrey[0].x, fromRgb[0].x, 10);
  EXPECT_NEAR(fromGrey[0].y, fromRgb[0].y, 10);
  ExpectPlausibleFace(detector_->DetectLandmark(fromGrey[0]), fromGrey[0]);
}

TEST_F(LandmarkDetectorTest, ReadsTheCallersBufferInPlace) {
  cv::Mat rgb = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg"));
  SetMat(*detector_, rgb);
  ASSERT_EQ(detector_->Detect().size(), 1u);
  // Overwrites the same buffer without calling SetImage again. A detector working on its own copy
  // would still find the face.
  rgb.setTo(cv::Scalar::all(0));
  EXPECT_TRUE(detector_->Detect().empty());
}

TEST_F(LandmarkDetectorTest, BadImageArgumentsAreRefusedAndTheOldImageKept) {
  const cv::Mat rgb = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg"));
  SetMat(*detector_, rgb);
  unsigned char px[8] = {};
  // px holds 8 bytes, exactly 2 x 2 pixels of 2 bytes, so this call is refused for its pixel size
  // alone.
  EXPECT_THROW(detector_->SetImage(px, 2, 2, 2), engine::ArgumentException);
  EXPECT_THROW(detector_->SetImage(px, -1, 2, 1), engine::ArgumentException);
  EXPECT_THROW(detector_->SetImage(nullptr, 2, 2, 1), engine::ArgumentNullException);
  EXPECT_EQ(detector_->Detect().size(), 1u);
  // An empty image is allowed and has no faces.
  detector_->SetImage(nullptr, 0, 0, 3);
  EXPECT_TRUE(detector_->Detect().empty());
  EXPECT_TRUE(detector_->DetectLandmark({0, 0, 10, 10}).empty());
}

TEST(LandmarkDetectorModel, IsSharedWhileADetectorHoldsItAndFreedByTheLast) {
  const std::string path = testing::ShapePredictorPath().string();
  std::optional<LandmarkDetector> first(std::in_place, path);
  // The count is kept for the whole program and earlier tests may have added to it, so the checks
  // below compare with this value instead of a fixed number.
  const int loads = LandmarkDetector::ShapePredictorLoadCount();
  EXPECT_GE(loads, 1);
  // The same file under another spelling (the link's target, a detour through "..") is the same model.
  const std::filesystem::path target = std::filesystem::canonical(path);
  const std::string detour =
      (target.parent_path() / ".." / target.parent_path().filename() / target.filename()).string();
  for (const std::string& p : {path, target.string(), detour}) {
    LandmarkDetector other(p);
    EXPECT_TRUE(other.IsReady()) << p;
  }
  EXPECT_EQ(LandmarkDetector::ShapePredictorLoadCount(), loads);
  {
    LandmarkDetector second(path);
    // second must exist before first lets go; otherwise the model would be freed between them and
    // the count would rise.
    first.reset();  // the second still holds the model
    LandmarkDetector third(path);
    EXPECT_TRUE(third.IsReady());
    EXPECT_EQ(LandmarkDetector::ShapePredictorLoadCount(), loads);
  }
  // No detector holds it any more, so it was freed: the next detector reads the file again.
  LandmarkDetector again(path);
  EXPECT_TRUE(again.IsReady());
  EXPECT_EQ(LandmarkDetector::ShapePredictorLoadCount(), loads + 1);
  // again stays in scope, so only Dispose can have released the model when the temporary on the
  // next line loads it anew.
  again.Dispose();
  EXPECT_TRUE(LandmarkDetector(path).IsReady());
  EXPECT_EQ(LandmarkDetector::ShapePredictorLoadCount(), loads + 2)
      << "a disposed detector gave its share up";
}

TEST(LandmarkDetectorModel, MissingOrBrokenModelLogsOneErrorAndFindsNothing) {
  const std::filesystem::path dir = testing::ScratchDir("landmark_detector_bad_model");
  const std::string missing = (dir / "absent.dat").string();
  const std::string broken = (dir / "broken.dat").string();
  // The temporary stream closes at the end of this statement, so the text is written out before a
  // detector opens the file.
  std::ofstream(broken) << "not a shape predictor";
  const cv::Mat rgb = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg"));

  for (const std::string& path : {missing, broken}) {
    // A new capture for each path keeps the two error counts apart. It stands before the detector
    // so that it also catches what the constructor logs.
    engine::LogCapture log;
    LandmarkDetector detector(path);
    SetMat(detector, rgb);
    EXPECT_TRUE(detector.Detect().empty());
    EXPECT_TRUE(detector.DetectLandmark({39, 286, 447, 447}).empty());
    EXPECT_FALSE(detector.IsReady());
    EXPECT_EQ(detector.GetShapePredictorNumParts(), 68);
    const std::vector<std::string> errors = log.texts(engine::LogLevel::Error);
    // One error in spite of the constructor and several calls: the failure is reported once, not
    // once per call.
    ASSERT_EQ(errors.size(), 1u) << path;
    EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

TEST(LandmarkDetectorModel, DisposedDetectorFindsNothing) {
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  const cv::Mat rgb = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg"));
  SetMat(detector, rgb);
  detector.Dispose();
  detector.Dispose();
  EXPECT_FALSE(detector.IsReady());
  EXPECT_TRUE(detector.Detect().empty());
  EXPECT_TRUE(detector.DetectLandmark({39, 286, 447, 447}).empty());
  // Setting an image after Dispose is accepted but does not bring the detector back.
  SetMat(detector, rgb);
  EXPECT_TRUE(detector.Detect().empty());
}

}  // namespace
}  // namespace facereel
