// BlazeFace searching the whole frame every few frames only (blazeFaceSearchInterval): which frames run
// the network, since the start and since a cut; faces followed across the frames between with their
// masks on them, as with every frame searched; and a face that is gone dropped no more than the
// interval later, or at once when its going is a cut.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <opencv2/imgproc.hpp>

#include "compositor/compositor_probe.h"
#include "compositor/followed_face.h"
#include "compositor/followed_face_boxes.h"
#include "compositor/pipeline_fixture.h"
#include "detection/blaze_face_detector.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;

fs::path TwoMovingFaces(int frames) {
  testing::ClipOptions options;
  options.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
  options.motion = testing::ClipMotion::Horizontal;
  options.frames = frames;
  return testing::MakeFaceClip(testing::ScratchDir("followed_faces") / "two.avi", options);
}

nlohmann::json BlazeFaceSettings(int interval, bool prefetch, double sceneCutThreshold) {
  return testing::PhotoMaskSettings(testing::FacePhoto("2008_002506.jpg"),
                                    {{"useBlazeFaceDetector", true},
                                     {"blazeFaceSearchInterval", interval},
                                     {"prefetchFrames", prefetch},
                                     {"sceneCutThreshold", sceneCutThreshold}});
}

// The network's runs on the compositor's own thread while `step` composes one frame.
template <typename Step>
long long RunsWhile(testing::PipelineSession& s, Step step) {
  const long long before = CompositorProbe(s.compositor()).blazeFace()->runs();
  step();
  return CompositorProbe(s.compositor()).blazeFace()->runs() - before;
}

void ExpectAllFound(const std::vector<TrackedRect>& faces, size_t count, const std::string& where) {
  ASSERT_EQ(faces.size(), count) << where;
  for (const TrackedRect& face : faces) ASSERT_EQ(face.numFramesNotDetected, 0) << where;
}

// Without the prefetch every search runs on the compositor's thread, where it can be counted: one run
// on each of the faces' first 7 frames, until they are shown, then on the frames composed 9, 12, ...
// since the start, none between; after the play button's jump back (a cut) the count starts again from
// that frame, with the faces' tracks.
TEST(BlazeFaceSearchInterval, TheWholeFrameIsSearchedEveryNthFrameSinceTheStartOrTheLastCut) {
  const fs::path clip = TwoMovingFaces(16);
  testing::PipelineSession s(clip, BlazeFaceSettings(3, false, 0.1));
  const auto due = [](int composed) { return composed < 7 || composed % 3 == 0 ? 1 : 0; };
  s.Step();  // the set-up composes frames 0 and 1
  ASSERT_NE(CompositorProbe(s.compositor()).blazeFace(), nullptr);
  ASSERT_EQ(s.FramesComposed(), 2);
  EXPECT_EQ(CompositorProbe(s.compositor()).blazeFace()->runs(), 2);
  for (int composed = 2; composed <= 14; ++composed) {
    const long long runs = RunsWhile(s, [&] { s.Step(); });
    const std::string where = "frame " + std::to_string(composed);
    EXPECT_EQ(runs, due(composed)) << where;
    ExpectAllFound(s.Faces(), 2, where);
  }
  // The next step composes frame 0 again: a cut.
  s.compositor().playbutton();
  for (int composed = 0; composed <= 11; ++composed) {
    const std::string where = "frame " + std::to_string(composed) + " since the cut";
    EXPECT_EQ(RunsWhile(s, [&] { s.Step(); }), due(composed)) << where;
    ExpectAllFound(s.Faces(), 2, where);
  }
}

// A shown face whose box comes within a quarter of its width of the frame's edge may be leaving: its
// frames are searched whole, every one of them, while one further in is followed between searches.
TEST(BlazeFaceSearchInterval, AFaceNearTheEdgeHasEveryFrameSearched) {
  const cv::Mat centred = testing::MakeFaceFrame({}, 0);
  BlazeFaceDetector detector(testing::BlazeFacePath().string());
  const std::vector<BlazeFaceDetection> found = detector.Detect(centred);
  ASSERT_EQ(found.size(), 1u);
  const cv::Rect box(found[0].box);
  for (const double gap : {0.15, 0.4}) {
    SCOPED_TRACE(::testing::Message() << "box " << gap << " of its width from the left edge");
    cv::Mat shifted;
    const double dx = gap * box.width - box.x;
    cv::warpAffine(centred, shifted, cv::Matx23d(1, 0, dx, 0, 1, 0), centred.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    const fs::path clip = testing::WriteClip(testing::ScratchDir("followed_faces") / "near_edge.avi",
                                             std::vector<cv::Mat>(16, shifted));
    testing::PipelineSession s(clip, BlazeFaceSettings(3, false, 0));
    s.Step();
    long long runs = 0;
    while (s.FramesComposed() < 16) runs += RunsWhile(s, [&] { s.Step(); });
    ExpectAllFound(s.Faces(), 1, "the last frame");
    // Frames 2 to 15: 5 before the face is shown, then 3 of 9 (9, 12, 15) when followed.
    EXPECT_EQ(runs, gap < kFollowedEdgeMargin ? 14 : 8);
  }
}

struct FollowedFrame {
  std::vector<TrackedRect> faces;
  std::vector<float> fades;
};

std::vector<FollowedFrame> Follow(const fs::path& clip, int frames, int interval) {
  testing::PipelineSession s(clip, BlazeFaceSettings(interval, true, 0));
  std::vector<FollowedFrame> followed;
  while (s.FramesComposed() < frames) {
    s.Step();
    FollowedFrame frame{s.Faces(), {}};
    for (const TrackedRect& face : frame.faces) frame.fades.push_back(s.Fade(face.id));
    followed.push_back(std::move(frame));
  }
  return followed;
}

// Across the frames between whole searches each face keeps its identity and a shown mask, and its box
// stays where the search of every frame puts it: within a tenth of its width, at its size.
TEST(BlazeFaceSearchInterval, FollowsFacesAcrossTheFramesBetweenSearchesAsASearchOfEveryFrameDoes) {
  const fs::path clip = TwoMovingFaces(16);
  const std::vector<FollowedFrame> every = Follow(clip, 16, 1), fourth = Follow(clip, 16, 4);
  ASSERT_EQ(fourth.size(), every.size());
  std::map<int, int> idOf;  // the identity in `fourth` of each face of `every`
  for (size_t frame = 0; frame < every.size(); ++frame) {
    const std::vector<TrackedRect>&a = every[frame].faces, &b = fourth[frame].faces;
    ASSERT_EQ(a.size(), 2u) << frame;
    ASSERT_EQ(b.size(), a.size()) << frame;
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "step " << frame << ", face " << i);
      if (!idOf.count(a[i].id)) idOf[a[i].id] = b[i].id;
      EXPECT_EQ(b[i].id, idOf[a[i].id]);
      EXPECT_EQ(b[i].state, a[i].state);
      EXPECT_EQ(b[i].numFramesNotDetected, 0);
      const double tolerance = 0.1 * a[i].width;
      EXPECT_NEAR(b[i].x + b[i].width / 2.0, a[i].x + a[i].width / 2.0, tolerance);
      EXPECT_NEAR(b[i].y + b[i].height / 2.0, a[i].y + a[i].height / 2.0, tolerance);
      EXPECT_NEAR(b[i].width, a[i].width, tolerance);
      EXPECT_EQ(fourth[frame].fades[i], every[frame].fades[i]);
    }
  }
}

// The frame (counted from 0) in which the clip's one face is reported DELETED; -1: never.
int FrameFaceEnds(const fs::path& clip, int frames, int interval, double sceneCutThreshold) {
  testing::PipelineSession s(clip, BlazeFaceSettings(interval, false, sceneCutThreshold));
  while (s.FramesComposed() < frames) {
    s.Step();
    const int frame = static_cast<int>(s.FramesComposed()) - 1;
    if (frame == 1) {
      EXPECT_EQ(s.Faces().size(), 1u);
    }
    for (const TrackedRect& face : s.Faces())
      if (face.state == TrackedState::DELETED) return frame;
    if (frame > 0 && s.Faces().empty()) return frame;  // ended by a cut, with everything it had
  }
  return -1;
}

// A face that is there for 10 frames, shown from the 7th, and then gone (grey frames), in a frame
// between whole searches:
// its track ends at most the interval less one frame later than with every frame searched, and in the
// very frame it goes when that is a cut.
TEST(BlazeFaceSearchInterval, AFaceThatIsGoneIsDroppedAtMostTheIntervalLater) {
  constexpr int kFrames = 26, kGone = 10;
  std::vector<cv::Mat> pictures;
  for (int i = 0; i < kFrames; ++i)
    pictures.push_back(i < kGone ? testing::MakeFaceFrame({}, 0) : testing::BlankFrame());
  const fs::path clip = testing::WriteClip(testing::ScratchDir("followed_faces") / "gone.avi", pictures);
  ASSERT_NE(kGone % 3, 0) << "the face must go between whole searches";
  const int searched = FrameFaceEnds(clip, kFrames, 1, 0);
  ASSERT_GT(searched, kGone);
  const int followed = FrameFaceEnds(clip, kFrames, 3, 0);
  EXPECT_GT(followed, kGone);
  EXPECT_LE(followed, searched + 2);
  EXPECT_EQ(FrameFaceEnds(clip, kFrames, 3, 0.1), kGone) << "a cut ends it at once";
}

// A record is made once per face: a face reported new again keeps what it has, and a dropped face's
// record is gone while the others stay.
TEST(FollowedFaces, MakesOneRecordPerFaceAndDropsItAlone) {
  FollowedFaces faces;
  FollowedFace& first = faces.Make(1, 68, 640);
  EXPECT_EQ(first.lowPass.numberOfElements, 68);
  EXPECT_DOUBLE_EQ(first.lowPass.diffLawPass, 4.0) << "the threshold keeps its share of the frame";
  first.heldLandmarks.assign(68, {1, 2});
  EXPECT_EQ(&faces.Make(1, 68, 640), &first);
  EXPECT_EQ(faces.Find(1)->heldLandmarks.size(), 68u);
  faces.Make(2, 68, 640);
  faces.Drop(1);
  EXPECT_EQ(faces.Find(1), nullptr);
  EXPECT_NE(faces.Find(2), nullptr);
  faces.Drop(7);  // unknown: nothing happens
  EXPECT_EQ(faces.size(), 1u);
  faces.Clear();
  EXPECT_EQ(faces.size(), 0u);
}

// A face's box on the frames between searches lies on its last fit as its last BlazeFace box did.
TEST(FollowedFaceBox, PlacesTheBoxOnTheLastFitAsTheLastFoundBoxLayOnItsFit) {
  FollowedFaceBox box;
  EXPECT_FALSE(box.NextBox()) << "new face";
  box.Fitted({100, 100, 50, 60}, std::nullopt);
  EXPECT_FALSE(box.NextBox()) << "no BlazeFace box yet";
  // BlazeFace's box: its centre 15 px above the fit's, its sides 1.2 times the fit's width.
  box.Fitted({100, 100, 50, 60}, cv::Rect(95, 85, 60, 60));
  EXPECT_EQ(box.NextBox(), cv::Rect(95, 85, 60, 60));
  // The fit moved and grew to twice the width: so does the box, its placing kept.
  box.Fitted({200, 50, 100, 120}, std::nullopt);
  EXPECT_EQ(box.NextBox(), cv::Rect(190, 20, 120, 120));
  box.Fitted({}, std::nullopt);
  EXPECT_FALSE(box.NextBox()) << "not fitted in the last frame";
  box.Fitted({200, 50, 100, 120}, std::nullopt);
  EXPECT_EQ(box.NextBox(), cv::Rect(190, 20, 120, 120)) << "the placing is kept";
}

}  // namespace
}  // namespace facereel
