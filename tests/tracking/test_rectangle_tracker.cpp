/*
 * Feeds lists of detected rectangles to the tracker frame by frame and reads back identities,
 * states, counters and positions. Table-driven tests follow one face from first sight to removal,
 * then let several detections compete for it, and then check prediction from speed and smoothing
 * over the kept positions. Others cover dropping all faces, null arguments and the static geometry
 * helpers. Identities come from a counter shared by the whole process, so the tests compare them
 * with the last one handed out and never with fixed numbers.
 */
#include "tracking/rectangle_tracker.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/log.h"

namespace facereel {
namespace {

using S = TrackedState;

// The standard face: 100 pixels square with its corner at (100, 100), so shifts translate directly
// into overlap widths.
const cv::Rect kFace(100, 100, 100, 100);

cv::Rect Moved(const cv::Rect& r, int dx, int dy) {
  return {r.x + dx, r.y + dy, r.width, r.height};
}

// Names parameterised cases after their table entry.
struct CaseName {
  // A template, so one functor serves all the case tables; a case type only needs a name member.
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param) const {
    return param.param.name;
  }
};

// Identities are process-wide, so every test reads them relative to the last one handed out.
int32_t LastId() {
  return TrackedObject::_id;
}

// ---------------------------------------------------------------------------------------------------
// Lifetime of one face at a fixed place. Frames: 'D' = the face is detected, '-' = nothing detected.

struct Expect {
  std::optional<TrackedState> state;  // nullopt: the face is not reported at all
  // Updates in a row without a detection; a new detection sets it back to 0.
  int misses = 0;
  int idOffset = 1;  // identity relative to the last one handed out before the scenario
};

const Expect kGone{};

struct LifetimeCase {
  const char* name;
  // One letter per update, and expected holds one entry per letter.
  std::string frames;
  std::vector<Expect> expected;
  // Decides whether an object already in state DELETED can still absorb a detection in the
  // following update.
  bool deletedObjectsTakeDetections = true;
};

class TrackerLifetime : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(TrackerLifetime, ReportsStatesIdentitiesAndCountersFrameByFrame) {
  const LifetimeCase& c = GetParam();
  // The loop indexes both by frame, so a table entry with differing lengths must stop here.
  ASSERT_EQ(c.frames.size(), c.expected.size());
  auto parameters = std::make_shared<TrackerParameters>();
  parameters->deletedObjectsTakeDetections = c.deletedObjectsTakeDetections;
  RectangleTracker tracker(parameters);
  // Read before the first update, so the first track of the scenario gets before + 1.
  const int32_t before = LastId();
  std::vector<TrackedRect> report;
  std::vector<cv::Rect> shown{cv::Rect(1, 2, 3, 4)};  // stale content must be cleared
  int32_t currentId = 0;
  int createdAt = 0;
  for (size_t f = 0; f < c.frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    const std::vector<cv::Rect> detections =
        c.frames[f] == 'D' ? std::vector<cv::Rect>{kFace} : std::vector<cv::Rect>{};
    tracker.UpdateTrackedObjects(detections);
    // The TrackedRect form lists the object in every state, while the cv::Rect form lists it only
    // while it is displayed.
    tracker.GetObjects(report);
    tracker.GetObjects(shown);
    const Expect& e = c.expected[f];
    if (!e.state) {
      EXPECT_TRUE(report.empty());
      EXPECT_TRUE(tracker.trackedObjects().empty());
      EXPECT_TRUE(shown.empty());
      continue;
    }
    ASSERT_EQ(report.size(), 1u);
    const TrackedRect& r = report[0];
    // A change of the expected identity marks a new track, and its age is counted from this frame.
    if (before + e.idOffset != currentId) {  // a new track starts its age at 1
      currentId = before + e.idOffset;
      createdAt = static_cast<int>(f);
    }
    EXPECT_EQ(r.id, currentId);
    EXPECT_EQ(r.state, *e.state);
    EXPECT_EQ(r.numFramesNotDetected, e.misses);
    // The counter grows on missed frames too, so it is the age of the track and not the number of
    // sightings: the face seen once reaches 5 on its fifth frame.
    EXPECT_EQ(r.numDetectedFrames, static_cast<int>(f) - createdAt + 1);
    // The face never moves, so its predicted place stays the same through misses and the reported
    // rectangle must not drift.
    EXPECT_EQ(static_cast<cv::Rect>(r), kFace);
    // Only DISPLAYED counts; the passing states NEW_DISPLAYED and NEW_HIDED are not shown.
    const bool displayed = *e.state == S::DISPLAYED;
    EXPECT_EQ(shown, displayed ? std::vector<cv::Rect>{kFace} : std::vector<cv::Rect>{});
  }
}

// A face appears on its sixth frame, is hidden on the third miss in a row and deleted on the
// sixth; one not yet shown is deleted on the fourth. DELETED is reported once before the object
// disappears. PendingMissedThenShown reaches NEW_DISPLAYED on frame 6 despite three misses,
// because age counts and not sightings. A hidden face that returns goes straight back to DISPLAYED
// with its old identity.
INSTANTIATE_TEST_SUITE_P(
    Tracker, TrackerLifetime,
    ::testing::Values(
        LifetimeCase{"ShownThenLost",
                     "DDDDDDD-------",
                     {{S::NEW},
                      {S::PENDING},
                      {S::PENDING},
                      {S::PENDING},
                      {S::PENDING},
                      {S::NEW_DISPLAYED},
                      {S::DISPLAYED},
                      {S::DISPLAYED, 1},
                      {S::DISPLAYED, 2},
                      {S::NEW_HIDED, 3},
                      {S::HIDED, 4},
                      {S::HIDED, 5},
                      {S::DELETED, 6},
                      kGone}},
        LifetimeCase{
            "SeenOnce", "D-----", {{S::NEW}, {S::NEW, 1}, {S::NEW, 2}, {S::NEW, 3}, {S::DELETED, 4}, kGone}},
        LifetimeCase{"HiddenThenBack",
                     "DDDDDDD----DD",
                     {{S::NEW},
                      {S::PENDING},
                      {S::PENDING},
                      {S::PENDING},
                      {S::PENDING},
                      {S::NEW_DISPLAYED},
                      {S::DISPLAYED},
                      {S::DISPLAYED, 1},
                      {S::DISPLAYED, 2},
                      {S::NEW_HIDED, 3},
                      {S::HIDED, 4},
                      {S::DISPLAYED},
                      {S::DISPLAYED}}},
        LifetimeCase{
            "PendingMissedThenShown",
            "DD---D",
            {{S::NEW}, {S::PENDING}, {S::PENDING, 1}, {S::PENDING, 2}, {S::PENDING, 3}, {S::NEW_DISPLAYED}}},
        LifetimeCase{
            "PendingLostBeforeShown",
            "DD----",
            {{S::NEW}, {S::PENDING}, {S::PENDING, 1}, {S::PENDING, 2}, {S::PENDING, 3}, {S::DELETED, 4}}},
        // The detection in the update after DELETED is absorbed by the leaving object; only the next
        // one starts a new track.
        LifetimeCase{
            "RedetectedRightAfterDeleted",
            "D----DD",
            {{S::NEW}, {S::NEW, 1}, {S::NEW, 2}, {S::NEW, 3}, {S::DELETED, 4}, kGone, {S::NEW, 0, 2}}},
        // Unless deleted objects take no detections: then the face's new track starts at once.
        LifetimeCase{"RedetectedRightAfterDeletedWhenDeletedTakeNone",
                     "D----DD",
                     {{S::NEW},
                      {S::NEW, 1},
                      {S::NEW, 2},
                      {S::NEW, 3},
                      {S::DELETED, 4},
                      {S::NEW, 0, 2},
                      {S::PENDING, 0, 2}},
                     false}),
    CaseName());

// ---------------------------------------------------------------------------------------------------
// Several detections around one tracked face: exactly one is matched, none starts a new track.

struct DuplicateCase {
  const char* name;
  // The order matters, since it decides ties.
  std::vector<cv::Rect> detections;
  cv::Rect matched;
};

class TrackerDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(TrackerDuplicates, MatchesOneDetectionAndDropsTheRest) {
  const DuplicateCase& c = GetParam();
  RectangleTracker tracker;
  tracker.UpdateTrackedObjects(std::vector<cv::Rect>{kFace});
  // The first update created the only track, so the last identity handed out is this face's.
  const int32_t id = LastId();
  tracker.UpdateTrackedObjects(c.detections);
  ASSERT_EQ(tracker.trackedObjects().size(), 1u);
  const TrackedObject& face = tracker.trackedObjects()[0];
  EXPECT_EQ(face.id, id);
  EXPECT_EQ(face.position(), c.matched);
  EXPECT_EQ(face.numFramesNotDetected, 0);
  // The counter has not moved, so no surplus detection started a track, not even one removed again
  // within the update.
  EXPECT_EQ(LastId(), id);
}

// With a single known position the prediction is the face itself. Shifts of 5 and 30 leave
// overlaps 95 and 70 pixels wide, so the 5 wins; shifts of -10 and 10 both leave 90, and the
// earlier entry stays. The shift of 110 starts at x = 210, past the face's right edge at 200, but
// overlaps the claimed rectangle, which spans 140 to 240. The last two cases show that the listing
// order does not change that result.
INSTANTIATE_TEST_SUITE_P(
    Tracker, TrackerDuplicates,
    ::testing::Values(
        DuplicateCase{
            "LargerIntersectionWins", {Moved(kFace, 30, 0), Moved(kFace, 5, 0)}, Moved(kFace, 5, 0)},
        DuplicateCase{"TieKeepsEarlier", {Moved(kFace, -10, 0), Moved(kFace, 10, 0)}, Moved(kFace, -10, 0)},
        // The second detection misses the prediction but touches the claimed one.
        DuplicateCase{
            "DuplicateOfClaimedOnly", {Moved(kFace, 40, 0), Moved(kFace, 110, 0)}, Moved(kFace, 40, 0)},
        DuplicateCase{
            "DuplicateListedFirst", {Moved(kFace, 110, 0), Moved(kFace, 40, 0)}, Moved(kFace, 40, 0)}),
    CaseName());

TEST(Tracker, DetectionNearAnEarlierFaceIsNotHandedToTheNextFace) {
  // 'between' spans x from 170 to 270 and so overlaps b by 70 pixels and a by only 30. Overlap
  // size alone would give it to the second face.
  const cv::Rect a = kFace, b = Moved(kFace, 100, 0), between = Moved(kFace, 70, 0);
  RectangleTracker tracker;
  tracker.UpdateTrackedObjects(std::vector<cv::Rect>{a, b});
  ASSERT_EQ(tracker.trackedObjects().size(), 2u);

  // The first face's own detection lies away from 'between', so only the overlap with its prediction
  // can keep 'between' from the second face.
  const cv::Rect aMoved = Moved(a, -20, 0);
  tracker.UpdateTrackedObjects(std::vector<cv::Rect>{aMoved, between});
  ASSERT_EQ(tracker.trackedObjects().size(), 2u);
  EXPECT_EQ(tracker.trackedObjects()[0].position(), aMoved);
  EXPECT_EQ(tracker.trackedObjects()[0].numFramesNotDetected, 0);
  // The second face keeps its place and counts a miss, and the size check above shows that
  // 'between' did not start a third track either.
  EXPECT_EQ(tracker.trackedObjects()[1].position(), b);
  EXPECT_EQ(tracker.trackedObjects()[1].numFramesNotDetected, 1);

  // Without the first face in the way the same detection is the second face's match.
  RectangleTracker alone;
  alone.UpdateTrackedObjects(std::vector<cv::Rect>{b});
  alone.UpdateTrackedObjects(std::vector<cv::Rect>{between});
  ASSERT_EQ(alone.trackedObjects().size(), 1u);
  EXPECT_EQ(alone.trackedObjects()[0].position(), between);
}

TEST(Tracker, ResetAndDisposeDropFacesSilentlyAndIdentitiesKeepCounting) {
  // Both ways of dropping the faces must pass the same checks, and the tracker must remain usable
  // after either.
  const std::vector<std::function<void(RectangleTracker&)>> drops = {
      [](RectangleTracker& t) { t.Reset(); }, [](RectangleTracker& t) { t.Dispose(); }};
  for (const auto& drop : drops) {
    auto params = std::make_shared<TrackerParameters>();
    RectangleTracker tracker(params);
    tracker.weightsSizesSmoothing(std::vector<float>{1.0f});
    tracker.UpdateTrackedObjects(std::vector<cv::Rect>{kFace});
    const int32_t first = LastId();
    drop(tracker);
    std::vector<TrackedRect> report;
    tracker.GetObjects(report);
    // The faces vanish at once, without a last report in state DELETED.
    EXPECT_TRUE(report.empty());
    // Parameters and weights are settings, not tracking state, so they survive the drop.
    EXPECT_EQ(tracker.trackerParameters(), params);
    EXPECT_EQ(tracker.weightsSizesSmoothing(), std::vector<float>{1.0f});

    tracker.UpdateTrackedObjects(std::vector<cv::Rect>{kFace});
    tracker.GetObjects(report);
    ASSERT_EQ(report.size(), 1u);
    // The identity counter is not rewound, so a face found afterwards can't be mistaken for the
    // dropped one.
    EXPECT_EQ(report[0].id, first + 1);
    EXPECT_EQ(report[0].state, S::NEW);
  }
}

TEST(Tracker, AbsentArgumentsAreRejectedAndChangeNothing) {
  RectangleTracker tracker;
  tracker.UpdateTrackedObjects(std::vector<cv::Rect>{kFace});
  const auto params = tracker.trackerParameters();
  // The auto variables hold copies of the weights, so a change made by a rejected call would show
  // in the comparison below.
  const auto positions = tracker.weightsPositionsSmoothing();
  const auto sizes = tracker.weightsSizesSmoothing();

  // Runs the call and checks which parameter the error names. An exception of another type is not
  // caught here and fails the test.
  const auto expectNull = [](const std::function<void()>& call, const std::string& name) {
    try {
      call();
      ADD_FAILURE() << "no error for " << name;
    } catch (const engine::ArgumentNullException& e) {
      EXPECT_EQ(e.paramName(), name);
    }
  };
  expectNull([&] { tracker.UpdateTrackedObjects(nullptr); }, "detectedObjects");
  expectNull([&] { tracker.trackerParameters(nullptr); }, "value");
  expectNull([&] { tracker.weightsPositionsSmoothing(nullptr); }, "value");
  expectNull([&] { tracker.weightsSizesSmoothing(nullptr); }, "value");

  ASSERT_EQ(tracker.trackedObjects().size(), 1u);
  // The rejected update did not count as an empty frame: the face has neither aged nor gained a
  // miss.
  EXPECT_EQ(tracker.trackedObjects()[0].numDetectedFrames, 1);
  EXPECT_EQ(tracker.trackedObjects()[0].numFramesNotDetected, 0);
  EXPECT_EQ(tracker.trackerParameters(), params);
  EXPECT_EQ(tracker.weightsPositionsSmoothing(), positions);
  EXPECT_EQ(tracker.weightsSizesSmoothing(), sizes);
}

// ---------------------------------------------------------------------------------------------------
// Prediction: newest rectangle moved by the scaled centre motion, rounded half to even.

struct PredictionCase {
  // Share of the last centre motion that is added to the newest position.
  float coeff;
  cv::Point move;  // of the second detection against the first
  int grow;        // width change of the second detection
  // Expected offset of the prediction from the second detection, not from the first.
  cv::Point shift;
};

TEST(Tracker, PredictionMovesByRoundedScaledCentreMotion) {
  // Halves go to the even neighbour: 0.5 * 5 = 2.5 becomes 2, 0.5 * 7 = 3.5 becomes 4, and 0.5 * 1
  // becomes 0, with negative moves mirrored. In the last case the corner stays put, but widening
  // by 3 moves the centre, so the prediction still shifts by 1.
  const PredictionCase cases[] = {
      {0.8f, {5, 5}, 0, {4, 4}}, {0.5f, {5, -5}, 0, {2, -2}}, {0.5f, {7, -7}, 0, {4, -4}},
      {0.5f, {3, 1}, 0, {2, 0}}, {0.5f, {1, -1}, 0, {0, 0}},  {0.8f, {0, 0}, 3, {1, 0}},
  };
  for (const PredictionCase& c : cases) {
    SCOPED_TRACE("coeff " + std::to_string(c.coeff) + " move " + std::to_string(c.move.x) + "," +
                 std::to_string(c.move.y) + " grow " + std::to_string(c.grow));
    auto params = std::make_shared<TrackerParameters>();
    params->coeffObjectSpeedUsingInPrediction = c.coeff;
    RectangleTracker tracker(params);
    tracker.UpdateTrackedObjects(std::vector<cv::Rect>{kFace});
    // One position gives no speed, so the prediction is that position unchanged.
    EXPECT_EQ(tracker.CreateCorrectionBySpeedOfRects(), std::vector<cv::Rect>{kFace});

    cv::Rect second = Moved(kFace, c.move.x, c.move.y);
    second.width += c.grow;
    tracker.UpdateTrackedObjects(std::vector<cv::Rect>{second});
    ASSERT_EQ(tracker.trackedObjects().size(), 1u);
    // The shift applies to the newest rectangle, including its new width. With coefficient 0.5 and
    // a move of (5, -5) the second detection lies at (105, 95) and the prediction at (107, 93).
    EXPECT_EQ(tracker.CreateCorrectionBySpeedOfRects(),
              std::vector<cv::Rect>{Moved(second, c.shift.x, c.shift.y)});
  }
}

// ---------------------------------------------------------------------------------------------------
// Smoothing over the kept positions (oldest first), with the default weights unless given.

struct SmoothingCase {
  const char* name;
  std::vector<cv::Rect> positions;
  // Left unset, the tracker keeps its default weights.
  std::optional<std::vector<float>> sizeWeights, positionWeights;
  cv::Rect expected;
};

class TrackerSmoothing : public ::testing::TestWithParam<SmoothingCase> {};

TEST_P(TrackerSmoothing, WeighsNewestPositionsFirst) {
  const SmoothingCase& c = GetParam();
  RectangleTracker tracker;
  if (c.sizeWeights) tracker.weightsSizesSmoothing(*c.sizeWeights);
  if (c.positionWeights) tracker.weightsPositionsSmoothing(*c.positionWeights);
  // One update per position, so each becomes the newest in turn. Consecutive rectangles must
  // overlap enough to stay one track, which the next check confirms.
  for (const cv::Rect& r : c.positions) tracker.UpdateTrackedObjects(std::vector<cv::Rect>{r});
  ASSERT_EQ(tracker.trackedObjects().size(), 1u);
  // The tracker keeps at most four positions by default and discards older ones.
  const size_t kept = std::min<size_t>(c.positions.size(), 4);
  ASSERT_EQ(tracker.trackedObjects()[0].lastPositions.size(), kept);

  EXPECT_EQ(tracker.GetSmoothingRect(0), c.expected);
  std::vector<TrackedRect> report;
  tracker.GetObjects(report);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(static_cast<cv::Rect>(report[0]), c.expected);
  // Passing false turns smoothing off and yields the newest position as detected.
  tracker.GetObjects(report, false);
  EXPECT_EQ(static_cast<cv::Rect>(report[0]), c.positions.back());
}

// Width and height are weighted averages, divided by the sum of the weights in use; the corner is
// then the centre minus half the size. By default the centre comes from the newest position alone.
// In ThreePositions the size is 0.5 * 100 + 0.3 * 80 + 0.2 * 60 = 86, and the centre 150 minus 43
// puts the corner at 107.
INSTANTIATE_TEST_SUITE_P(
    Tracker, TrackerSmoothing,
    ::testing::Values(SmoothingCase{"OnePositionIsItself", {{10, 20, 31, 41}}, {}, {}, {10, 20, 31, 41}},
                      // (0.5 * 100 + 0.3 * 80) / 0.8 just below 92.5 in float weights.
                      SmoothingCase{"TwoPositionsRenormalised",
                                    {{100, 100, 80, 80}, {100, 100, 100, 100}},
                                    {},
                                    {},
                                    {104, 104, 92, 92}},
                      SmoothingCase{"ThreePositions",
                                    {{100, 100, 60, 60}, {100, 100, 80, 80}, {100, 100, 100, 100}},
                                    {},
                                    {},
                                    {107, 107, 86, 86}},
                      SmoothingCase{
                          "OldestBeyondTheWeightsIgnored",
                          {{100, 100, 40, 40}, {100, 100, 60, 60}, {100, 100, 80, 80}, {100, 100, 100, 100}},
                          {},
                          {},
                          {107, 107, 86, 86}},
                      // Only the four newest positions are kept: (40 + 60 + 80 + 100) / 4.
                      SmoothingCase{"KeepsFourNewestPositions",
                                    {{100, 100, 20, 20},
                                     {100, 100, 40, 40},
                                     {100, 100, 60, 60},
                                     {100, 100, 80, 80},
                                     {100, 100, 100, 100}},
                                    std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
                                    {},
                                    {115, 115, 70, 70}},
                      // Width 10.5 and height 11.5 round to the even neighbours.
                      SmoothingCase{"SizeHalvesToEven",
                                    {{0, 0, 10, 11}, {0, 0, 10, 11}, {0, 0, 11, 12}},
                                    std::vector<float>{0.5f, 0.25f, 0.25f},
                                    {},
                                    {0, 0, 10, 12}},
                      // Centres 155 and 150 average to 152.5; its left edge 102.5 rounds to 102.
                      SmoothingCase{"CentreAveragedOverPositionWeights",
                                    {{105, 100, 100, 100}, {100, 100, 100, 100}},
                                    std::vector<float>{1.0f},
                                    std::vector<float>{0.5f, 0.5f},
                                    {102, 100, 100, 100}}),
    CaseName());

TEST(Tracker, SmoothingWithoutPositionsLogsAndYieldsEmptyRect) {
  auto params = std::make_shared<TrackerParameters>();
  params->numLastPositionsToTrack = 0;  // outside the contract: the only way to lose every position
  RectangleTracker tracker(params);
  // Two faces far apart, so that the index in the logged message can be checked with a value other
  // than 0.
  const std::vector<cv::Rect> faces{kFace, Moved(kFace, 300, 0)};
  tracker.UpdateTrackedObjects(faces);
  tracker.UpdateTrackedObjects(faces);
  ASSERT_EQ(tracker.trackedObjects().size(), 2u);
  // Makes sure that the second object really has no position left; otherwise the call below would
  // smooth normally and log nothing.
  ASSERT_TRUE(tracker.trackedObjects()[1].lastPositions.empty());

  // Created after the updates, so the captured errors come from GetSmoothingRect() alone.
  engine::LogCapture log;
  EXPECT_EQ(tracker.GetSmoothingRect(1), cv::Rect(0, 0, 0, 0));
  // Comparing the whole list also proves that the error is logged exactly once.
  EXPECT_EQ(log.texts(engine::LogLevel::Error),
            std::vector<std::string>{
                "DetectionBasedTracker::calcTrackedObjectPositionToShow: ERROR: no positions for i=1"});
}

// ---------------------------------------------------------------------------------------------------
// Geometry helpers.

TEST(Tracker, CollisionShrinksInSinglePrecisionAndTruncatesTowardZero) {
  struct Case {
    cv::Rect a, b;
    // Scales both rectangles about their centres before the test; 1.0 leaves them as they are.
    float coeff;
    bool collide;
  };
  // In the small cases the rectangle at 0 shrinks to width 7 from 1.5, cut to 1. The one at -8
  // starts at -6 and ends at 1, so the edges meet. At -9 the start is -7.5, cut to -7, and the end
  // 0 misses the 1.
  const Case cases[] = {
      {kFace, kFace, 0.7f, true},
      {{0, 0, 100, 100}, {100, 0, 100, 100}, 1.0f, true},  // touching edges
      {{0, 0, 100, 100}, {101, 0, 100, 100}, 1.0f, false},
      {{0, 0, 100, 100}, {100, 0, 100, 100}, 0.7f, false},
      // 10 * 0.7f is 7 in single precision (6 in double); -6.5 truncates to -6, so the edges touch.
      {{0, 0, 10, 10}, {-8, 0, 10, 10}, 0.7f, true},
      {{0, 0, 10, 10}, {0, -8, 10, 10}, 0.7f, true},
      {{0, 0, 10, 10}, {0, -9, 10, 10}, 0.7f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " coeff " << c.coeff);
    EXPECT_EQ(RectangleTracker::IsCollideByRectangle(c.a, c.b, c.coeff), c.collide);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(RectangleTracker::IsCollideByRectangle(c.b, c.a, c.coeff), c.collide);
  }
}

TEST(Tracker, IntersectAndCentre) {
  struct Case {
    cv::Rect a, b, expected;
  };
  // Rectangles that only touch give a zero-width result that keeps its place and height, as in
  // {10, 2, 0, 5}; with a gap between them every field is 0.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}}, {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
      {{0, 0, 10, 10}, {10, 2, 5, 5}, {10, 2, 0, 5}}, {{0, 0, 10, 10}, {11, 0, 5, 5}, {0, 0, 0, 0}},
      {{0, 0, 10, 10}, {0, 12, 5, 5}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(RectangleTracker::Intersect(c.a, c.b), c.expected);
    EXPECT_EQ(RectangleTracker::Intersect(c.b, c.a), c.expected);
  }
  // Halves are cut to whole pixels although the result is a cv::Point2d: 5 / 2 gives 2 and 7 / 2
  // gives 3.
  EXPECT_EQ(RectangleTracker::CenterRect({0, 0, 5, 7}), cv::Point2d(2, 3));
  // The half size is cut before it is added: 3 / 2 gives 1, and -5 + 1 = -4. Cutting the exact
  // centre -3.5 toward zero would give -3 instead.
  EXPECT_EQ(RectangleTracker::CenterRect({-5, -5, 3, 3}), cv::Point2d(-4, -4));
}

}  // namespace
}  // namespace facereel
