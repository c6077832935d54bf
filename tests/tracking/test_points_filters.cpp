/*
 * Runs the low-pass and the optical-flow point filters over real and synthetic frames and checks
 * which points come back. A parameterised suite first holds both to shared rules through
 * PointsFilterBase: first call, absent or wrong-length source, reset and in-place use. Separate
 * tests then pin how each filter chooses between old and new points: by a two-pixel dead band, or
 * by how evenly the flow moved the points. Filters remember earlier calls, so the order of frames
 * matters and the tests build filters of their own, while the detected face is shared.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "support/photo_landmarks.h"
#include "tracking/low_pass_points_filter.h"
#include "tracking/of_points_filter.h"

namespace facereel {
namespace {

using engine::Vector2;
using Points = std::vector<Vector2>;

// Works on a copy, so the shared landmarks from Face() can be passed in without being changed.
Points Offset(const Points& points, Vector2 by) {
  Points out = points;
  for (Vector2& p : out) p = p + by;
  return out;
}

// Deterministic fitting noise of up to 1.5 pixels, different for every point.
Points Jitter(const Points& points) {
  Points out = points;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The remainder is cast to int before the subtraction, because an unsigned 0 - 3 would wrap to
    // a huge number. The x offsets run from -1.5 to 1.5 in steps of 0.5 and the y offsets from
    // -1.5 to 1.5 in steps of 0.75; point 0 gets (-1.5, -1.5).
    out[i].x += static_cast<float>(static_cast<int>(i % 7) - 3) * 0.5f;
    out[i].y += static_cast<float>(static_cast<int>(i % 5) - 2) * 0.75f;
  }
  return out;
}

// The image moved right by dx and down by dy, borders repeated.
cv::Mat Shifted(const cv::Mat& img, int dx, int dy) {
  cv::Mat out;
  // The matrix maps source to destination, so the pixel at (x, y) lands on (x + dx, y + dy).
  // Whole-pixel shifts with nearest-neighbour sampling copy values unchanged, which makes the true
  // motion known exactly.
  const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::warpAffine(img, out, m, img.size(), cv::INTER_NEAREST, cv::BORDER_REPLICATE);
  return out;
}

// at() takes the row first, hence y before x. It fits three-channel byte images only, and the
// rounded point must lie inside the image.
cv::Vec3b PixelAt(const cv::Mat& img, Vector2 p) {
  return img.at<cv::Vec3b>(cvRound(p.y), cvRound(p.x));
}

void ExpectNear(const Points& actual, const Points& expected, float tolerance) {
  // The fatal check leaves this helper before the loop could index past the shorter list. A
  // tolerance of 0 demands equal coordinates.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << "point " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << "point " << i;
  }
}

// Shared real frame with its landmarks: one detection for the whole suite.
struct FaceFrame {
  cv::Mat frame;
  Points points;
};
const FaceFrame& Face() {
  // Initialised on first use and then kept for the whole run. Copying a cv::Mat shares its pixels,
  // so tests clone the frame before handing it to a filter, which takes it by non-const reference
  // and may draw on it.
  static const FaceFrame face = [] {
    FaceFrame f{testing::FrontalFaceFrame(), {}};
    f.points = testing::DetectLandmarks(f.frame);
    return f;
  }();
  return face;
}

// ---- Behaviour common to both filters ----

struct FilterKind {
  std::string name;
  // Builds a filter for the given number of points.
  std::function<std::unique_ptr<PointsFilterBase>(int)> make;
};
// Test listings name the filter rather than dumping the parameter's bytes.
void PrintTo(const FilterKind& kind, std::ostream* out) {
  *out << kind.name;
}

class CommonFilterTest : public ::testing::TestWithParam<FilterKind> {
 protected:
  // Each call builds a new filter without history, so one test can compare a used filter with a
  // fresh one.
  std::unique_ptr<PointsFilterBase> Make() const { return GetParam().make(68); }
  // A fatal failure in SetUp skips the test body, so no test runs with a landmark count that its
  // 68-point filter would refuse.
  void SetUp() override { ASSERT_EQ(Face().points.size(), 68u); }
};

TEST_P(CommonFilterTest, FirstCallReturnsTheSourcePoints) {
  cv::Mat frame = Face().frame.clone();
  const Points src = Jitter(Face().points);
  Points dst(3, Vector2{7, 7});  // wrong length: resized
  // The temporary filter is destroyed at the end of this statement; the result stays valid because
  // it points to dst.
  Points* result = Make()->Process(frame, &src, &dst);
  EXPECT_EQ(result, &dst);
  ExpectNear(dst, src, 1e-4f);

  // No destination: the filter hands out a list of its own.
  auto filter = Make();
  // The returned list belongs to the filter, so the filter needs a name here: with a temporary the
  // pointer would dangle before the check.
  const Points* owned = filter->Process(frame, &src);
  ASSERT_NE(owned, nullptr);
  ExpectNear(*owned, src, 1e-4f);
}

TEST_P(CommonFilterTest, AbsentSourceLeavesTheDestinationAlone) {
  cv::Mat frame = Face().frame.clone();
  auto filter = Make();
  Points dst(68, Vector2{7, 7});
  // With no source the destination pointer is simply handed back, and with neither list the result
  // is null.
  EXPECT_EQ(filter->Process(frame, nullptr, &dst), &dst);
  EXPECT_EQ(dst, Points(68, Vector2{7, 7}));
  EXPECT_EQ(filter->Process(frame, nullptr, nullptr), nullptr);
}

TEST_P(CommonFilterTest, WrongSourceLengthFailsAndChangesNothing) {
  cv::Mat frame = Face().frame.clone();
  auto filter = Make();
  // One point short of the 68 the filter was built for.
  const Points shortList(Face().points.begin(), Face().points.end() - 1);
  Points dst(68, Vector2{7, 7});
  try {
    filter->Process(frame, &shortList, &dst);
    FAIL() << "a 67-point list was accepted";
  } catch (const engine::ArgumentException& e) {
    EXPECT_STREQ(e.what(), "The number of elements is different.");
  }
  EXPECT_EQ(dst, Points(68, Vector2{7, 7}));
  // Still fresh: the next call is a first call.
  const Points src = Jitter(Face().points);
  filter->Process(frame, &src, &dst);
  ExpectNear(dst, src, 1e-4f);
}

TEST_P(CommonFilterTest, ResetMakesTheNextCallAFirstCall) {
  const cv::Mat& f0 = Face().frame;
  const Points& p0 = Face().points;
  auto used = Make();
  Points dst;
  // Three frames of steady motion give the filter a history that Reset() has to erase.
  for (int k = 1; k <= 3; ++k) {
    cv::Mat frame = Shifted(f0, k, k);
    const Points fitted = Offset(p0, {float(k), float(k)});
    used->Process(frame, &fitted, &dst);
  }
  used->Reset();

  // A frame and fit that a filter with history would not simply pass through.
  cv::Mat next = Shifted(f0, 5, 4);
  const Points fitted = Jitter(Offset(p0, {5, 4}));
  Points afterReset, fresh;
  // Both filters get their own copy of the frame, so nothing that one does to its pixels can reach
  // the other.
  cv::Mat copy = next.clone();
  used->Process(next, &fitted, &afterReset);
  Make()->Process(copy, &fitted, &fresh);
  // Exact agreement with a fresh filter shows that no history is left; the next check shows that
  // the points passed straight through.
  ExpectNear(afterReset, fresh, 0.0f);
  ExpectNear(afterReset, fitted, 1e-4f);
}

TEST_P(CommonFilterTest, FiltersInPlaceAsWithSeparateLists) {
  auto inPlace = Make();
  auto separate = Make();
  cv::Mat mirrored;
  cv::flip(Face().frame, mirrored, 1);
  // Coherent motion, then a jump to a frame the flow cannot follow, so that every branch runs.
  const struct {
    cv::Mat frame;
    Points fitted;
  } steps[] = {{Face().frame, Face().points},
               {Shifted(Face().frame, 1, 0), Jitter(Offset(Face().points, {1, 0}))},
               {mirrored, Jitter(Offset(Face().points, {40, 0}))},
               {mirrored, Offset(Face().points, {40.5f, 0})}};
  for (const auto& step : steps) {
    cv::Mat a = step.frame.clone(), b = step.frame.clone();
    Points list = step.fitted, out;
    // Source and destination are the same list, so a filter that overwrote a point before it had
    // finished reading it would differ from the run with separate lists.
    EXPECT_EQ(inPlace->Process(a, &list, &list), &list);
    separate->Process(b, &step.fitted, &out);
    ExpectNear(list, out, 0.0f);
  }
}

// The last lambda names each instance after its filter; googletest allows only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(
    Filters, CommonFilterTest,
    ::testing::Values(FilterKind{"LowPass", [](int n) { return std::make_unique<LowPassPointsFilter>(n); }},
                      FilterKind{"OpticalFlow", [](int n) { return std::make_unique<OFPointsFilter>(n); }}),
    [](const ::testing::TestParamInfo<FilterKind>& param) { return param.param.name; });

// ---- Low-pass filter ----

TEST(LowPassPointsFilterTest, HoldsPointsUntilTheyMoveMoreThanTwoPixels) {
  struct Case {
    const char* what;
    Vector2 step;  // added to the fitted position every frame
    int frames;
    // When set, the point must hold on all earlier frames and move on the last one only.
    bool jumpsOnLastFrame;
  };
  // Distance is counted from the held point and must exceed 2: four drifts of 0.5 make exactly 2.0
  // and hold, the fifth makes 2.5 and jumps. The diagonal case shows that the distance is
  // Euclidean: 1.5 on each axis is about 2.12, though neither axis alone passes 2.
  const Case cases[] = {
      {"drift 0.5 px, four frames", {0.5f, 0}, 4, false},
      {"drift 0.5 px, fifth frame reaches 2.5", {0.5f, 0}, 5, true},
      {"exactly 2 px right", {2.0f, 0}, 1, false},
      {"exactly 2 px up", {0, -2.0f}, 1, false},
      {"just over 2 px", {2.001f, 0}, 1, true},
      {"diagonal 1.5, 1.5", {1.5f, 1.5f}, 1, true},
  };
  // Stays empty: without debug marks the low-pass filter needs no pixels.
  cv::Mat img;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LowPassPointsFilter filter(2);
    // The second point never moves, which shows that points are judged one by one and a jump of
    // the first leaves it alone.
    const Vector2 start{100, 50}, still{10, 10};
    Points src{start, still}, dst;
    filter.Process(img, &src, &dst);
    for (int k = 1; k <= c.frames; ++k) {
      // Computed from the start each time, not accumulated, so frame k is k whole steps away.
      src[0] = start + c.step * float(k);
      filter.Process(img, &src, &dst);
      if (k < c.frames || !c.jumpsOnLastFrame) {
        EXPECT_EQ(dst[0], start) << "frame " << k;
      }
    }
    if (c.jumpsOnLastFrame) {
      EXPECT_EQ(dst[0], src[0]);
    }
    EXPECT_EQ(dst[1], still);
  }
}

TEST(LowPassPointsFilterTest, JumpedPointIsHeldAtItsNewPlace) {
  cv::Mat img;
  LowPassPointsFilter filter(1);
  Points p{{0, 0}}, dst;
  filter.Process(img, &p, &dst);
  for (float x : {3.0f, 4.5f, 5.0f, 2.0f}) {
    p[0] = {x, 0};
    filter.Process(img, &p, &dst);
  }
  // The jump to 3 moves the dead band with it: 4.5, 5 and 2 all lie within 2 of 3.
  EXPECT_EQ(dst[0], (Vector2{3, 0}));
  // 0.9 is 2.1 from the held 3 but only 1.1 from the previous input 2, so the jump proves that the
  // held point is the reference.
  p[0] = {0.9f, 0};
  filter.Process(img, &p, &dst);
  EXPECT_EQ(dst[0], (Vector2{0.9f, 0}));
}

TEST(LowPassPointsFilterTest, DebugMarksShowFirstHeldAndJumpedPoints) {
  cv::Mat img(40, 40, CV_8UC3, cv::Scalar::all(0));
  // Channels are in RGB order. Blue marks a first call, red a held point and green a jumped one.
  const cv::Vec3b black(0, 0, 0), red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
  LowPassPointsFilter filter(1);
  Points p{{10, 10}}, dst;

  filter.Process(img, &p, &dst, true);
  EXPECT_EQ(PixelAt(img, {10, 10}), blue);
  // The mark reaches one pixel sideways and no further.
  EXPECT_EQ(PixelAt(img, {11, 10}), blue);
  EXPECT_EQ(PixelAt(img, {12, 10}), black);

  // Marks stay in the image, so it is blackened before each step to leave only the new ones.
  img.setTo(cv::Scalar::all(0));
  p[0] = {11, 10};  // held at (10, 10)
  filter.Process(img, &p, &dst, true);
  EXPECT_EQ(PixelAt(img, {10, 10}), red);
  // Pixel 9 painted and pixel 12 black place the mark around the held x of 10; around the fitted
  // 11 it would be the other way round.
  EXPECT_EQ(PixelAt(img, {9, 10}), red);
  EXPECT_EQ(PixelAt(img, {12, 10}), black);

  img.setTo(cv::Scalar::all(0));
  // The move from (10, 10) is (15, 20), or 25 pixels, far outside the dead band.
  p[0] = {25, 30};  // jumps
  filter.Process(img, &p, &dst, true);
  EXPECT_EQ(PixelAt(img, {25, 30}), green);
  EXPECT_EQ(PixelAt(img, {10, 10}), black);

  // Without the flag nothing is drawn.
  img.setTo(cv::Scalar::all(0));
  p[0] = {26, 30};
  filter.Process(img, &p, &dst);
  EXPECT_EQ(cv::countNonZero(img.reshape(1)), 0);
}

// ---- Optical-flow filter ----

class CalDistanceDiffProbe : public OFPointsFilter {
 public:
  using OFPointsFilter::calDistanceDiff;
  // The using declaration gives calDistanceDiff public access here, so the test can call it
  // directly.
  CalDistanceDiffProbe() : OFPointsFilter(68) {}
};

TEST(OFPointsFilterTest, CalDistanceDiffIsThePopulationVarianceOfDisplacements) {
  CalDistanceDiffProbe probe;
  std::vector<cv::Point2d> last(68, cv::Point2d(50, 50)), cur = last;
  EXPECT_DOUBLE_EQ(probe.calDistanceDiff(cur, last), 0.0);
  // Every displacement has length 5 (3-4-5 triangle), so the variance is zero although the points
  // moved: common motion does not count as incoherence.
  for (auto& p : cur) p += cv::Point2d(3, -4);  // everything moves 5 together
  EXPECT_NEAR(probe.calDistanceDiff(cur, last), 0.0, 1e-12);

  cur = last;
  cur[17].x += 10;  // one of 68 displaced: 100/68 - (10/68)^2
  EXPECT_NEAR(probe.calDistanceDiff(cur, last), 100.0 / 68 - (10.0 / 68) * (10.0 / 68), 1e-12);
  // The rounded value reappears in the coherence threshold test below.
  EXPECT_NEAR(probe.calDistanceDiff(cur, last), 1.45, 0.01);

  // Lists of 67 and 68 points yield 0 without an error, whereas two empty lists yield NaN.
  cur.pop_back();
  EXPECT_EQ(probe.calDistanceDiff(cur, last), 0.0);
  EXPECT_TRUE(std::isnan(probe.calDistanceDiff({}, {})));
}

TEST(OFPointsFilterTest, CoherentMotionKeepsTheFlowedPoints) {
  ASSERT_EQ(Face().points.size(), 68u);
  OFPointsFilter filter(68);
  cv::Mat f0 = Face().frame.clone();
  Points dst;
  filter.Process(f0, &Face().points, &dst);

  // Capturing starts after the first call, so the log holds messages of the second call only.
  engine::LogCapture log;
  cv::Mat f1 = Shifted(Face().frame, 3, 2);
  const Points moved = Offset(Face().points, {3, 2});
  const Points fitted = Jitter(moved);  // the fit is noisy, the image motion is not
  filter.Process(f1, &fitted, &dst, true);

  // The tolerance of 0.05 is far below the jitter of up to 1.5 pixels, so the noisy fitted points
  // could not pass.
  ExpectNear(dst, moved, 0.05f);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Info, "Optical Flow"));
  EXPECT_FALSE(log.Contains("DLIB"));
  const std::vector<std::string> lines = log.texts();
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(lines.front().rfind("variance:", 0), 0u) << lines.front();
  // "variance:" is nine characters long, so the number is read from position 9; stod skips any
  // leading blanks.
  EXPECT_LT(std::stod(lines.front().substr(9)), 0.01);
  // Blue marks stand for flowed points; the fallback test below expects red for fitted ones.
  for (int i : {0, 30, 48}) EXPECT_EQ(PixelAt(f1, dst[i]), cv::Vec3b(0, 0, 255)) << "point " << i;
}

TEST(OFPointsFilterTest, IncoherentMotionFallsBackToTheFittedPoints) {
  ASSERT_EQ(Face().points.size(), 68u);
  OFPointsFilter filter(68);
  cv::Mat f0 = Face().frame.clone();
  Points dst;
  filter.Process(f0, &Face().points, &dst);

  // A mirrored frame: the flow goes wherever, with no common motion.
  engine::LogCapture log;
  cv::Mat mirrored;
  cv::flip(Face().frame, mirrored, 1);
  // Marks are drawn into this clone, which leaves mirrored unmarked for use as the next frame.
  cv::Mat f1 = mirrored.clone();  // gets the debug marks
  const Points fitted = Jitter(Face().points);
  filter.Process(f1, &fitted, &dst, true);
  // Exact equality: the fitted points are taken over whole, with no blending towards the flowed
  // ones.
  EXPECT_EQ(dst, fitted);
  EXPECT_TRUE(log.Contains(engine::LogLevel::Info, "DLIB"));
  EXPECT_FALSE(log.Contains("Optical Flow"));
  for (int i : {0, 30, 48}) EXPECT_EQ(PixelAt(f1, dst[i]), cv::Vec3b(255, 0, 0)) << "point " << i;

  // Tracking restarts from the fitted points: a still next frame keeps them.
  filter.Process(mirrored, &Face().points, &dst);
  ExpectNear(dst, fitted, 0.05f);
}

// The compositor flows each face while its points are fitted: flowing first and settling with the
// fitted points afterwards gives what one Process call gives, frame after frame, whether the flowed
// or the fitted points win.
TEST(OFPointsFilterTest, FlowThenSettleGivesWhatProcessGives) {
  ASSERT_EQ(Face().points.size(), 68u);
  cv::Mat mirrored;
  cv::flip(Face().frame, mirrored, 1);
  // The pairs hold matrix headers that may share pixels with Face(), so each run below works on
  // its own clone.
  const std::vector<std::pair<cv::Mat, Points>> frames = {
      {Face().frame, Face().points},
      {Shifted(Face().frame, 3, 2), Jitter(Offset(Face().points, {3, 2}))},  // the flow wins
      {mirrored, Jitter(Face().points)},                                     // the fit wins
      {mirrored, Face().points}};
  OFPointsFilter whole(68), split(68);
  EXPECT_FALSE(split.FlowsBeforeFit());
  for (std::size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE(k);
    cv::Mat a = frames[k].first.clone(), b = frames[k].first.clone();
    Points expected, actual;
    whole.Process(a, &frames[k].second, &expected);
    // False for the first frame, since there is no previous one to flow from; that frame goes
    // through Process() in both filters.
    if (split.FlowsBeforeFit()) {
      // Flow() must come before Settle() and see the same frame; Settle() then picks between the
      // flowed and the fitted points.
      split.Flow(b);
      split.Settle(b, &frames[k].second, &actual);
    } else {
      split.Process(b, &frames[k].second, &actual);
    }
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(split.FlowsBeforeFit());
  }
  Points dst;
  cv::Mat frame = Face().frame.clone();
  // The last loop pass already settled its flow, so another Settle() without a new Flow() has
  // nothing to work with and throws.
  EXPECT_THROW(split.Settle(frame, &Face().points, &dst), std::logic_error);  // no Flow before it
  split.Reset();
  EXPECT_FALSE(split.FlowsBeforeFit());
}

// Smooth random texture in which a square around the centre is moved by 10 pixels to the right in the
// second frame; one point sits in that square and 67 on still corners spanning span x span pixels.
struct OnePointMoves {
  cv::Mat before, after;
  Points points;
};
OnePointMoves MakeOnePointMoves(int span) {
  // Leaves a 40-pixel margin around the span, so the corner points have texture on all sides.
  const int size = span + 80;
  cv::Mat noise(size, size, CV_8UC1);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  // Blurring turns the noise into gradients that the flow can follow, and normalising stretches
  // the weakened contrast back to the full range.
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 3);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  OnePointMoves s;
  s.before = noise;
  s.after = noise.clone();
  const int c = size / 2;
  const cv::Rect square(c - 30, c - 30, 60, 60);
  // Reads the patch 10 pixels to the left and writes it into the square, so its content moves
  // right by 10. Reading from noise, not from the copy, keeps the overlapping areas from
  // disturbing each other.
  noise(square - cv::Point(10, 0)).copyTo(s.after(square));

  const float lo = 40, hi = 40 + float(span - 1);
  const Vector2 corners[4] = {{lo, lo}, {hi, lo}, {lo, hi}, {hi, hi}};
  // The 67 points cycle through the four corners and so share places; only the extent they span
  // matters for the face area.
  for (int i = 0; i < 67; ++i) s.points.push_back(corners[i % 4]);
  s.points.push_back({float(c), float(c)});
  return s;
}

TEST(OFPointsFilterTest, CoherenceThresholdGrowsWithTheFaceArea) {
  // One of 68 points moved 10 pixels: variance about 1.45 against a threshold of area / 40000.
  struct Case {
    int span;
    bool keepsFlow;
  };
  // A span of 200 gives 40000 / 40000 = 1, below the variance of 1.45, so the fit wins; a span of
  // 300 gives 90000 / 40000 = 2.25, and the flow is kept.
  for (const Case c : {Case{200, false}, Case{300, true}}) {
    SCOPED_TRACE("span " + std::to_string(c.span));
    OnePointMoves s = MakeOnePointMoves(c.span);
    OFPointsFilter filter(68);
    Points dst;
    filter.Process(s.before, &s.points, &dst);

    engine::LogCapture log;
    const Points fitted = Jitter(s.points);
    filter.Process(s.after, &fitted, &dst, true);
    const std::vector<std::string> lines = log.texts();
    // One line for the variance and one for the choice; the indexing below relies on both.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(std::stod(lines[0].substr(9)), 1.45, 0.05) << lines[0];
    if (c.keepsFlow) {
      EXPECT_EQ(lines[1], "Optical Flow");
      Points expected = s.points;
      expected[67].x += 10;
      ExpectNear(dst, expected, 0.1f);
    } else {
      EXPECT_EQ(lines[1], "DLIB");
      EXPECT_EQ(dst, fitted);
    }
  }
}

TEST(OFPointsFilterTest, ReadsRgbaAndGreyFrames) {
  ASSERT_EQ(Face().points.size(), 68u);
  cv::Mat rgba0, rgba1, grey0, grey1;
  cv::cvtColor(Face().frame, rgba0, cv::COLOR_RGB2RGBA);
  cv::cvtColor(Shifted(Face().frame, 3, 2), rgba1, cv::COLOR_RGB2RGBA);
  cv::cvtColor(rgba0, grey0, cv::COLOR_RGBA2GRAY);
  cv::cvtColor(rgba1, grey1, cv::COLOR_RGBA2GRAY);
  const Points moved = Offset(Face().points, {3, 2});
  for (auto* frames : {&rgba0, &grey0}) {
    cv::Mat& first = *frames;
    // Picks the second frame in the same pixel format as the first.
    cv::Mat& second = frames == &rgba0 ? rgba1 : grey1;
    OFPointsFilter filter(68);
    Points dst;
    filter.Process(first, &Face().points, &dst);
    const Points fitted = Jitter(moved);
    filter.Process(second, &fitted, &dst);
    ExpectNear(dst, moved, 0.05f);
  }
}

TEST(OFPointsFilterTest, EmptyFrameComputesNoFlow) {
  ASSERT_EQ(Face().points.size(), 68u);
  OFPointsFilter filter(68);
  cv::Mat f0 = Face().frame.clone(), empty;
  Points dst;
  filter.Process(f0, &Face().points, &dst);
  const Points fitted = Jitter(Face().points);
  // Prefilled with the fitted points, so that an untouched destination can be told from a cleared
  // one.
  Points out = fitted;
  filter.Process(empty, &fitted, &out);
  EXPECT_EQ(out, fitted);  // kept as prepared
  // A destination of the wrong length is resized to 68 default points; the fitted points are not
  // copied into it.
  Points none(5);
  filter.Process(empty, &fitted, &none);
  EXPECT_EQ(none, Points(68));
}

}  // namespace
}  // namespace facereel
