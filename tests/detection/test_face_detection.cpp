/*
 * Runs face detection on photos and generated frames, through both the Haar cascade and the HOG
 * detector, and checks the boxes against results worked out independently or against known
 * positions. The fixture's tests share one loaded cascade and one landmark detector, which are
 * passed into each search along with a grey matrix that the search may fill. Whole-image searches
 * are covered first, then the frame searches that work on a scaled copy or round followed boxes,
 * and last the photo search that goes down to smaller faces when more are wanted. Haar results are
 * sorted before they are compared with a reference list, because the cascade's own order is not
 * stable.
 */
#include "detection/face_detection.h"
#include "detection/face_region_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <set>
#include <tuple>

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
using engine::Rect;

// The two models are static and loaded once for the suite, while the grey matrix belongs to the
// fixture object, which GoogleTest creates anew for each test. The detector keeps the image last
// given to it, so a test that calls it directly must set its own image first.
class FaceDetectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cascade_ = std::make_unique<cv::CascadeClassifier>(LoadCascade(testing::CascadePath().string()));
    detector_ = std::make_unique<LandmarkDetector>(testing::ShapePredictorPath().string());
  }
  // Frees the models when the suite ends instead of leaving them to static destruction at program
  // exit.
  static void TearDownTestSuite() {
    cascade_.reset();
    detector_.reset();
  }
  static std::unique_ptr<cv::CascadeClassifier> cascade_;
  static std::unique_ptr<LandmarkDetector> detector_;
  // Allocated in advance at the size and type of the default generated frame's grey image, so that
  // the reuse test can tell whether a search kept this buffer.
  cv::Mat gray_ = cv::Mat(240, 320, CV_8UC1);
};
std::unique_ptr<cv::CascadeClassifier> FaceDetectionTest::cascade_;
std::unique_ptr<LandmarkDetector> FaceDetectionTest::detector_;

// The cascade reports faces in an order that varies from call to call (its scales run in parallel),
// so lists of Haar faces are compared as sets.
std::vector<cv::Rect> Sorted(std::vector<cv::Rect> rects) {
  // The order covers all four fields, so two lists holding the same boxes sort to the same vector.
  // Comparing x alone would leave the order of ties open. Duplicates stay in, so a face reported
  // twice still shows up as a difference.
  std::sort(rects.begin(), rects.end(), [](const cv::Rect& a, const cv::Rect& b) {
    return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
  });
  return rects;
}

// The single-face search returns a float rectangle while the list holds whole-pixel ones; this
// makes the two comparable.
Rect ToRect(const cv::Rect& r) {
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
          static_cast<float>(r.height)};
}

// What the Haar path must compute, step by step, with the cascade's parameters spelled out.
std::vector<cv::Rect> ReferenceHaar(const cv::Mat& rgb, cv::CascadeClassifier& cascade) {
  cv::Mat gray, equalized;
  cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
  // Equalising into a second matrix leaves the plain grey image as it was.
  cv::equalizeHist(gray, equalized);
  std::vector<cv::Rect> found;
  // The smallest face is a square with 15 % of the image width as its side, truncated: 48 pixels
  // at a width of 320.
  const int side = static_cast<int>(0.15 * equalized.cols);
  // The scale step is the float 1.1 widened to double, not the double 1.1, so that the pyramid has
  // exactly the same scales. The zero maximum size sets no upper limit.
  cascade.detectMultiScale(equalized, found, 1.100000023841858, 2, 2, {side, side}, {0, 0});
  // The shift is truncated before it is added, so the result stays right for boxes that start
  // above the image.
  for (cv::Rect& r : found) r.y += static_cast<int>(static_cast<float>(r.height) * 0.1f);
  return found;
}

// The heights are picked to show the rounding. A height of 9 gives 0.9 and no move, and 199 gives
// 19.9, so y goes from 4 to 23. The negative case tells apart two ways of truncating: -7 plus 5 is
// -2, whereas truncating the sum -1.5 would give -1.
TEST(HaarShift, MovesDownByATenthOfTheHeightTruncated) {
  struct Case {
    cv::Rect in;
    int y;
  } cases[] = {{{10, 20, 100, 100}, 30}, {{10, 20, 100, 9}, 20}, {{0, 0, 48, 10}, 1},
               {{5, -7, 55, 55}, -2},    {{3, 4, 199, 199}, 23}, {{0, 100, 0, 0}, 100}};
  for (const Case& c : cases) {
    const cv::Rect out = ShiftHaarFaceRect(c.in);
    EXPECT_EQ(out, cv::Rect(c.in.x, c.y, c.in.width, c.in.height)) << c.in;
  }
}

TEST_F(FaceDetectionTest, BothDetectorsFindAPlainlyVisibleFace) {
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg"));
  // Both paths must return a box that the shape predictor can use, so the landmarks are fitted in
  // each detector's own box.
  for (bool hog : {true, false}) {
    SCOPED_TRACE(hog ? "HOG" : "Haar");
    const Rect face = DetectFace(photo, hog, *cascade_, *detector_);
    ASSERT_GT(face.width, 300);
    const std::vector<engine::Vector2> points = DetectFaceLandmarkPoints(photo, face, *detector_);
    ASSERT_EQ(points.size(), 68u);
    // Landmarks may lie outside the box, since the predictor is not confined to it; a fifth of the
    // box's size is allowed on each side.
    for (const engine::Vector2& p : points) {
      EXPECT_GT(p.x, face.x - face.width * 0.2f);
      EXPECT_LT(p.x, face.x + face.width * 1.2f);
      EXPECT_GT(p.y, face.y - face.height * 0.2f);
      EXPECT_LT(p.y, face.y + face.height * 1.2f);
    }
    EXPECT_LT(points[37].y, points[30].y) << "eye above the nose tip";
    EXPECT_LT(points[30].y, points[62].y) << "nose tip above the mouth";
    EXPECT_LT(points[57].y, points[8].y) << "mouth above the chin";
  }
}

TEST_F(FaceDetectionTest, HaarPathMatchesTheCascadeWithItsParametersAndShift) {
  // Faces of several sizes, one of them (bald_guys) scaled so that the smallest faces fall under the
  // 15 %-of-width limit.
  cv::Mat group = testing::LoadRgb(testing::FacePhoto("bald_guys.jpg"));
  cv::resize(group, group, {}, 0.25, 0.25, cv::INTER_AREA);
  for (const cv::Mat& img :
       {testing::LoadRgb(testing::FacePhoto("2008_002506.jpg")), group, testing::MakeFaceFrame({}, 0)}) {
    const std::vector<cv::Rect> expected = Sorted(ReferenceHaar(img, *cascade_));
    ASSERT_FALSE(expected.empty());
    cv::Mat gray;
    // The reference and the tested search each run the cascade separately, so both lists are
    // sorted before the comparison.
    EXPECT_EQ(Sorted(DetectFaceRects(img, false, *cascade_, *detector_, gray)), expected);
    // The cascade's own order varies from call to call; ours is fixed: largest first, then by place.
    for (int call = 0; call < 3; ++call) {
      const std::vector<cv::Rect> faces = DetectFaceRects(img, false, *cascade_, *detector_, gray);
      for (size_t i = 1; i < faces.size(); ++i)
        EXPECT_TRUE(faces[i - 1].area() > faces[i].area() ||
                    (faces[i - 1].area() == faces[i].area() &&
                     std::tie(faces[i - 1].y, faces[i - 1].x) <= std::tie(faces[i].y, faces[i].x)))
            << i;
      // A second, separate search must pick the face that heads the list, which ties the
      // single-face result to the list's fixed order.
      EXPECT_EQ(DetectFace(img, false, *cascade_, *detector_), ToRect(faces.front())) << "the largest face";
    }
  }
}

TEST_F(FaceDetectionTest, HogPathReturnsTheDetectorsRectanglesUnmoved) {
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("2008_001322.jpg"));
  // The detector searches the image set last, so this call has to come before Detect. The result
  // is held in its own vector, because the search below uses the same detector again.
  detector_->SetImage(photo.data, photo.cols, photo.rows, 3);
  const std::vector<Rect> hog = detector_->Detect();
  ASSERT_EQ(hog.size(), 3u);

  const std::vector<cv::Rect> rects = DetectFaceRects(photo, true, *cascade_, *detector_, gray_);
  ASSERT_EQ(rects.size(), hog.size());
  for (size_t i = 0; i < hog.size(); ++i) {
    // The casts drop the fraction towards zero; no Haar shift is applied on this path.
    EXPECT_EQ(rects[i], cv::Rect(static_cast<int>(hog[i].x), static_cast<int>(hog[i].y),
                                 static_cast<int>(hog[i].width), static_cast<int>(hog[i].height)));
  }
  // Compared with the float rectangle itself, so a detour through whole pixels that lost a
  // fraction would show here.
  EXPECT_EQ(DetectFace(photo, true, *cascade_, *detector_), hog[0]) << "only the first face, unchanged";
}

// Template frames of any size are searched at one size: the cascade on a copy 320 pixels wide, HOG on
// one 640 pixels wide, with the boxes scaled back to the frame.
TEST_F(FaceDetectionTest, FrameSearchRunsOnACopyOfTheSearchWidthAndScalesTheBoxesBack) {
  // A frame wider than both search widths, so that both detectors have to work on a reduced copy.
  testing::ClipOptions wide;
  wide.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
  wide.width = 1280;
  wide.height = 720;
  wide.faceHeight = 300;
  const cv::Mat frame = testing::MakeFaceFrame(wide, 0);
  cv::Mat gray;
  const cv::Mat at320 = testing::MakeFaceFrame({}, 0);
  EXPECT_EQ(Sorted(DetectFrameFaces(at320, false, *cascade_, *detector_, gray)),
            Sorted(DetectFaceRects(at320, false, *cascade_, *detector_, gray)))
      << "a 320-pixel-wide frame is searched as it is";

  for (const auto& [hog, width] : {std::pair{false, 320}, std::pair{true, 640}}) {
    // The frame is 16:9, which gives copies of 320 x 180 for the cascade and 640 x 360 for HOG.
    SCOPED_TRACE(hog ? "HOG" : "Haar");
    // The cascade's copy is scaled from the grey frame.
    const cv::Size size(width, width * 720 / 1280);
    cv::Mat copy, grey;
    if (hog) {
      cv::resize(frame, copy, size, 0, 0, cv::INTER_AREA);
    } else {
      cv::cvtColor(frame, grey, cv::COLOR_RGB2GRAY);
      // Scaling the grey image and greying the scaled image can round differently, and a grey
      // level of difference may move a box. The order here therefore has to match the search's
      // own.
      cv::resize(grey, grey, size, 0, 0, cv::INTER_AREA);
      // Three equal channels turn back into the same grey value, so this only gives the reference
      // search the colour image it expects.
      cv::cvtColor(grey, copy, cv::COLOR_GRAY2RGB);
    }
    std::vector<cv::Rect> expected = DetectFaceRects(copy, hog, *cascade_, *detector_, gray);
    ASSERT_EQ(expected.size(), 2u);
    // The factor is 4 for the cascade and 2 for HOG: a box at x = 50 on the copy lies at 200 or
    // 100 in the frame.
    const double scale = 1280.0 / width;
    for (cv::Rect& r : expected)
      r = cv::Rect(static_cast<int>(std::lround(r.x * scale)), static_cast<int>(std::lround(r.y * scale)),
                   static_cast<int>(std::lround(r.width * scale)),
                   static_cast<int>(std::lround(r.height * scale)));
    const std::vector<cv::Rect> found = DetectFrameFaces(frame, hog, *cascade_, *detector_, gray);
    EXPECT_EQ(Sorted(found), Sorted(expected));
    // A loose check in frame pixels, from 210 to 390 high. It would catch boxes left in the copy's
    // pixels, which would be about 75 or 150 high.
    for (const cv::Rect& r : found) EXPECT_NEAR(r.height, 300, 90) << r;
  }
}

TEST_F(FaceDetectionTest, FrameSearchFindsFacesTooSmallForHogsWindowOnTheFrameItself) {
  testing::ClipOptions small;
  small.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
  small.faceHeight = 56;  // under HOG's 80-pixel window, above the cascade's 48-pixel minimum
  const cv::Mat frame = testing::MakeFaceFrame(small, 0);
  EXPECT_TRUE(DetectFaceRects(frame, true, *cascade_, *detector_, gray_).empty());
  // The frame search looks at a copy 640 pixels wide, where a 56-pixel face from this 320-pixel
  // frame is about 112 high and fits HOG's window. The direct search above has no such copy and
  // finds none.
  EXPECT_EQ(DetectFrameFaces(frame, true, *cascade_, *detector_, gray_).size(), 2u);
  EXPECT_EQ(DetectFrameFaces(frame, false, *cascade_, *detector_, gray_).size(), 2u);
}

// Between whole searches the cascade looks only round the faces followed: it finds those faces where
// the whole search does (at 320 pixels and at 1280, boxes scaled back), once each even when two
// followed boxes lie on one face, and nothing round a box where there is no face.
TEST_F(FaceDetectionTest, SearchRoundFollowedFacesFindsThemWhereTheWholeSearchDoes) {
  testing::ClipOptions pair;
  pair.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
  pair.faceHeight = 80;
  testing::ClipOptions wide = pair;
  wide.width = 1280;
  wide.height = 720;
  wide.faceHeight = 300;
  cv::Mat gray;
  for (const cv::Mat& frame : {testing::MakeFaceFrame(pair, 0), testing::MakeFaceFrame(wide, 0)}) {
    SCOPED_TRACE(frame.cols);
    const std::vector<cv::Rect> whole = DetectFrameFaces(frame, false, *cascade_, *detector_, gray);
    ASSERT_EQ(whole.size(), 2u);
    // The tracker's boxes are a few pixels off the new frame's faces.
    std::vector<cv::Rect> followed;
    // Puts each box slightly off, as a prediction would be: one 80 pixels square moves 6 to the
    // right and 5 up.
    for (const cv::Rect& r : whole) followed.push_back(r + cv::Point(r.width / 12, -r.height / 15));
    const std::vector<cv::Rect> around = DetectHaarFacesAround(frame, followed, *cascade_, gray);
    ASSERT_EQ(around.size(), 2u);
    // Faces are compared by index, so the search round followed boxes has to return them in the
    // same order as the whole search, not merely find both.
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(around[i].x, whole[i].x, 0.05 * whole[i].width) << around[i] << " " << whole[i];
      EXPECT_NEAR(around[i].y, whole[i].y, 0.05 * whole[i].width) << around[i] << " " << whole[i];
      EXPECT_NEAR(around[i].width, whole[i].width, 0.1 * whole[i].width) << around[i] << " " << whole[i];
    }
    // Two boxes two pixels apart have search areas that nearly coincide, so the face is seen from
    // both and must be merged into one result.
    EXPECT_EQ(
        DetectHaarFacesAround(frame, {followed[0], followed[0] + cv::Point(2, 2)}, *cascade_, gray).size(),
        1u);
    EXPECT_TRUE(DetectHaarFacesAround(frame, {}, *cascade_, gray).empty());
  }
  const cv::Mat plain(240, 320, CV_8UC3, cv::Scalar(90, 120, 150));
  EXPECT_TRUE(DetectHaarFacesAround(plain, {cv::Rect(100, 60, 90, 90)}, *cascade_, gray).empty());
}

TEST(FaceSearchInterval, WholeSearchesFallOnEveryIntervalthFrameFromTheFirst) {
  // An interval of 1 makes each frame a whole search.
  for (long long i = 0; i < 7; ++i) EXPECT_TRUE(IsWholeSearchFrame(i, 1)) << i;
  std::vector<long long> whole;
  for (long long i = 0; i < 10; ++i)
    if (IsWholeSearchFrame(i, 4)) whole.push_back(i);
  EXPECT_EQ(whole, (std::vector<long long>{0, 4, 8}));
  // An interval of 0 must also mean a whole search; taking the remainder by it would be a division
  // by zero.
  EXPECT_TRUE(IsWholeSearchFrame(5, 0));
}

TEST_F(FaceDetectionTest, NoFaceGivesTheEmptyRectangle) {
  // One image without any detail and one photo with plenty of detail but no face that either
  // detector accepts.
  cv::Mat plain(240, 320, CV_8UC3, cv::Scalar(90, 120, 150));
  cv::Mat dogs = testing::LoadRgb(testing::FacePhoto("dogs.jpg"));
  for (const cv::Mat& img : {plain, dogs}) {
    for (bool hog : {true, false}) {
      EXPECT_EQ(DetectFace(img, hog, *cascade_, *detector_), Rect{}) << hog;
      EXPECT_TRUE(DetectFaceRects(img, hog, *cascade_, *detector_, gray_).empty()) << hog;
    }
  }
}

TEST_F(FaceDetectionTest, FourChannelMaskImageIsDetectedLikeItsRgb) {
  const cv::Mat rgb = testing::LoadRgb(testing::FacePhoto("2009_004587.jpg"));
  cv::Mat rgba;
  cv::cvtColor(rgb, rgba, cv::COLOR_RGB2RGBA);
  // Exact equality holds because the alpha channel must not influence the search, whatever its
  // value.
  EXPECT_EQ(DetectFace(rgba, true, *cascade_, *detector_), DetectFace(rgb, true, *cascade_, *detector_));
  const std::vector<cv::Rect> fromRgb = Sorted(DetectFaceRects(rgb, false, *cascade_, *detector_, gray_));
  EXPECT_EQ(fromRgb.size(), 2u);
  EXPECT_EQ(Sorted(DetectFaceRects(rgba, false, *cascade_, *detector_, gray_)), fromRgb);
}

TEST_F(FaceDetectionTest, PerFrameHaarPathReusesTheGreyMatrix) {
  const cv::Mat frame = testing::MakeFaceFrame({}, 0);
  // Remembers the buffer's address. OpenCV keeps a matrix's storage when the wanted size and type
  // already match, so the address stays the same unless the search swaps in another matrix.
  const uchar* storage = gray_.data;
  ASSERT_FALSE(DetectFaceRects(frame, false, *cascade_, *detector_, gray_).empty());
  ASSERT_FALSE(DetectFaceRects(frame, false, *cascade_, *detector_, gray_).empty());
  EXPECT_EQ(gray_.data, storage);
  cv::Mat expectedGray;
  cv::cvtColor(frame, expectedGray, cv::COLOR_RGB2GRAY);
  // The infinity norm is the largest difference of any pixel, so 0 means that the two images are
  // identical.
  EXPECT_EQ(cv::norm(gray_, expectedGray, cv::NORM_INF), 0) << "grayMat holds the grey frame, not equalised";
}

TEST_F(FaceDetectionTest, RegionViewIsRefusedOnTheHogPath) {
  const cv::Mat photo = testing::LoadRgb(testing::FacePhoto("Tom_Cruise_avp_2014_4.jpg"));
  // A view narrower than its parent keeps the parent's row step. The detector is handed a pointer,
  // a width, a height and a channel count but no step, so it would read the rows of such a view
  // from the wrong places.
  const cv::Mat view = photo(cv::Rect(0, 200, 540, 560));
  EXPECT_THROW(DetectFace(view, true, *cascade_, *detector_), engine::ArgumentException);
  EXPECT_THROW(DetectFaceRects(view, true, *cascade_, *detector_, gray_), engine::ArgumentException);
  EXPECT_THROW(DetectFaceLandmarkPoints(view, {0, 0, 100, 100}, *detector_), engine::ArgumentException);
}

TEST(FaceDetectionCascade, UnloadableCascadeLogsOneErrorAndFindsNothing) {
  const std::filesystem::path dir = testing::ScratchDir("face_detection_cascade");
  const std::string broken = (dir / "broken.xml").string();
  // The file is valid XML but not a usable cascade, so it fails later than the absent file does;
  // both must end in the same way.
  std::ofstream(broken) << "<opencv_storage><cascade>nonsense</cascade></opencv_storage>";
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  const cv::Mat frame = testing::MakeFaceFrame({}, 0);
  for (const std::string& path : {(dir / "absent.xml").string(), broken}) {
    // Starts before the load so that it catches the message, and is new for each path, so the
    // count of one covers a single load.
    engine::LogCapture log;
    cv::CascadeClassifier cascade = LoadCascade(path);
    EXPECT_TRUE(cascade.empty());
    const std::vector<std::string> errors = log.texts(engine::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u) << path;
    EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
    cv::Mat gray;
    // An empty cascade must be noticed before it is used, since OpenCV throws when
    // detectMultiScale is called on one.
    EXPECT_EQ(DetectFace(frame, false, cascade, detector), Rect{});
    EXPECT_TRUE(DetectFaceRects(frame, false, cascade, detector, gray).empty());
  }
}

}  // namespace
}  // namespace facereel

namespace facereel {
namespace {

// Gives the index of the group tile that holds the centre of a face, or -1 when none does. The
// scale is that of the searched photo relative to the full group photo. At 0.5, a face at (100,
// 50) of 40 x 40 has its centre at (120, 70), which is looked up as (240, 140).
int TileOf(const testing::GroupPhotoOptions& group, const Rect& face, double scale = 1.0) {
  const cv::Point centre(static_cast<int>((face.x + face.width / 2) / scale),
                         static_cast<int>((face.y + face.height / 2) / scale));
  for (int t = 0; t < static_cast<int>(group.photos.size()); ++t)
    if (testing::GroupPhotoTile(group, t).contains(centre)) return t;
  return -1;
}

TEST_F(FaceDetectionTest, PhotoSearchGoesDownToAGroupsSmallFacesOnlyWhenItMust) {
  const testing::GroupPhotoOptions group = testing::SevenFaceGroupPhoto();
  const cv::Mat photo = testing::MakeGroupPhoto(group);

  // One face asked for: the search down to 15 % of the width is enough, and gives DetectFace's face.
  const PhotoFaces first = DetectPhotoFaces(photo, 1, false, *cascade_, *detector_);
  ASSERT_FALSE(first.faces.empty());
  // 15 % of the photo's width of 1000 pixels.
  EXPECT_EQ(first.smallestFaceSearched, 150);
  const Rect face = DetectFace(photo, false, *cascade_, *detector_);
  EXPECT_EQ(std::tie(first.faces[0].x, first.faces[0].y, first.faces[0].width, first.faces[0].height),
            std::tie(face.x, face.y, face.width, face.height));

  // More faces asked for than that finds: down to 5 %, every face, largest first.
  for (const size_t wanted : {2u, 7u}) {
    SCOPED_TRACE(wanted);
    const PhotoFaces all = DetectPhotoFaces(photo, wanted, false, *cascade_, *detector_);
    EXPECT_EQ(all.smallestFaceSearched, 50);
    ASSERT_EQ(all.faces.size(), 7u);
    for (size_t n = 0; n < all.faces.size(); ++n)
      EXPECT_EQ(TileOf(group, all.faces[n]), testing::kSevenFacesLargestFirst[n]) << n;
  }
}

// HOG's window is 80 pixels: faces smaller than that are found on a copy scaled up for them, and their
// boxes come back in the photo's pixels.
TEST_F(FaceDetectionTest, HogPhotoSearchScalesThePhotoUpForFacesBelowItsWindow) {
  const testing::GroupPhotoOptions group = testing::SevenFaceGroupPhoto();
  cv::Mat photo;
  constexpr double kScale = 0.5;
  // Halves the group photo to 500 pixels wide, which takes some of its faces below HOG's window.
  cv::resize(testing::MakeGroupPhoto(group), photo, cv::Size(), kScale, kScale, cv::INTER_AREA);
  // Shows that the plain search misses faces here; otherwise the test would pass without any
  // scaling up.
  EXPECT_LT(DetectFaceRects(photo, true, *cascade_, *detector_, gray_).size(), 7u);

  const PhotoFaces found = DetectPhotoFaces(photo, 7, true, *cascade_, *detector_);
  // On the enlarged copy 80 pixels stand for 80 x 500 / 1600 = 25 in the photo, which is 5 % of
  // its width.
  EXPECT_EQ(found.smallestFaceSearched, 25);  // 80 pixels on a copy 1600 pixels wide
  ASSERT_EQ(found.faces.size(), 7u);
  // Seven results with seven different tiles mean that each face was found once. A duplicate would
  // leave a tile out, and a stray box would add -1.
  std::set<int> tiles;
  for (size_t n = 0; n < found.faces.size(); ++n) {
    tiles.insert(TileOf(group, found.faces[n], kScale));
    if (n > 0) {
      EXPECT_LE(found.faces[n].width, found.faces[n - 1].width);
    }
  }
  EXPECT_EQ(tiles, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(TileOf(group, found.faces[0], kScale), 1);
}

}  // namespace
}  // namespace facereel
