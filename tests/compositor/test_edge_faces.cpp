// Faces leaving the frame: a followed face the detector no longer sees is kept while BlazeFace still
// scores it and no more than half of it is cut off, and landmarks of boxes over the edge are fitted on
// a padded frame; end to end, its mask stays on it. A face that went out further and comes back is
// found again where it left while it is still partly out, and masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <opencv2/imgproc.hpp>

#include "compositor/pipeline_fixture.h"
#include "detection/edge_faces.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

BlazeFaceDetector& BlazeFace() {
  static BlazeFaceDetector detector(testing::BlazeFacePath().string());
  return detector;
}

// The picture the edge tests move about, a face 110 px tall in its middle, and the one face BlazeFace
// finds in it (an empty box when it finds none or several).
struct CentredFace {
  cv::Mat frame;
  cv::Rect box;
};
CentredFace MakeCentredFace() {
  testing::ClipOptions still;
  still.faceHeight = 110;
  CentredFace centred{testing::MakeFaceFrame(still, 0), {}};
  const std::vector<BlazeFaceDetection> found = BlazeFace().Detect(centred.frame);
  if (found.size() == 1) centred.box = cv::Rect(found[0].box);
  return centred;
}

// The picture moved right by dx pixels (left when negative), its border pixels repeated.
cv::Mat Shifted(const cv::Mat& picture, double dx) {
  cv::Mat frame;
  cv::warpAffine(picture, frame, cv::Matx23d(1, 0, dx, 0, 1, 0), picture.size(), cv::INTER_LINEAR,
                 cv::BORDER_REPLICATE);
  return frame;
}

// The picture moved left (or right) until `shareOut` of the face's box lies beyond the frame's left (or
// right) edge (negative: inside); `box` receives the face's box there.
enum class Edge { Left, Right };
cv::Mat FaceOverTheEdge(const CentredFace& centred, double shareOut, cv::Rect& box, Edge edge = Edge::Left) {
  const int out = static_cast<int>(shareOut * centred.box.width);
  const int dx = edge == Edge::Left ? -centred.box.x - out : centred.frame.cols - centred.box.br().x + out;
  box = centred.box + cv::Point(dx, 0);
  return Shifted(centred.frame, dx);
}

// The end-to-end sessions' settings: BlazeFace searching whole frames, 2009_004587.jpg's face as the
// mask, the edge steps on or off.
nlohmann::json EdgeSettings(bool follow) {
  return testing::PhotoMaskSettings(testing::FacePhoto("2009_004587.jpg"),
                                    {{"useBlazeFaceDetector", true}, {"followFacesAtTheEdge", follow}});
}

// The centre of the box of face `id`'s 68 landmark vertices, in frame pixels.
cv::Point2f MaskCentre(testing::PipelineSession& s, int id) {
  const std::vector<cv::Point2f> points = s.VerticesInFrame(id);
  const cv::Rect2f box = cv::boundingRect(std::vector<cv::Point2f>(points.begin(), points.begin() + 68));
  return (box.tl() + box.br()) * 0.5f;
}

struct EdgeCase {
  const char* name;
  double shareOut;      // of the face's box, beyond the frame's left edge
  bool blank;           // the frame shows no face at all
  bool detectedInside;  // the detector found a box centred on the face
  bool kept;
};

class KeepFacesAtTheEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(KeepFacesAtTheEdgeTest, AddsTheFollowedBoxOnlyForAFaceStillSeenAndPartlyOut) {
  const EdgeCase c = GetParam();
  const CentredFace centred = MakeCentredFace();
  ASSERT_FALSE(centred.box.empty());
  cv::Rect box;
  cv::Mat frame = FaceOverTheEdge(centred, c.shareOut, box);
  if (c.blank) frame.setTo(cv::Scalar::all(128));

  RectangleTracker tracker;
  tracker.UpdateTrackedObjects({box});
  tracker.UpdateTrackedObjects({box});  // standing still: the prediction is the box itself
  std::vector<cv::Rect> detected;
  if (c.detectedInside) detected.push_back(box + cv::Point(3, 2));
  const std::vector<cv::Rect> before = detected;
  KeepFacesAtTheEdge(frame, tracker, detected, BlazeFace());
  std::vector<cv::Rect> expected = before;
  if (c.kept) expected.push_back(box);
  EXPECT_EQ(detected, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepFacesAtTheEdgeTest,
                         ::testing::Values(EdgeCase{"inside", -0.2, false, false, false},
                                           EdgeCase{"a fifth out", 0.2, false, false, true},
                                           EdgeCase{"two fifths out", 0.4, false, false, true},
                                           EdgeCase{"two thirds out", 0.67, false, false, false},
                                           EdgeCase{"no face there", 0.2, true, false, false},
                                           EdgeCase{"detected anyway", 0.2, false, true, false}),
                         [](const ::testing::TestParamInfo<EdgeCase>& param) {
                           std::string name = param.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

struct ReturnCase {
  const char* name;
  double exitShareOut;  // of the face's last box when its track ended
  double shareOut;      // of the face's box in the frame searched
  int framesAway;       // frames between the end of the track and that frame
  bool detectedInside;  // the detector found a box centred on the exit
  bool remembered;      // the exit is remembered after the frame searched
  bool found;
  Edge edge = Edge::Left;
  // The tracker's deletedObjectsTakeDetections. Off, the frame searched is the one in which the ended
  // face is still listed (framesAway 0), and a face found there starts its new track at once.
  bool endedTakesBox = true;
};

class FaceExitsTest : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(FaceExitsTest, FindsAFaceComingBackWhereItLeftWhileAtMostHalfOfItIsOut) {
  const ReturnCase c = GetParam();
  const CentredFace centred = MakeCentredFace();
  ASSERT_FALSE(centred.box.empty());
  const cv::Rect& face = centred.box;
  cv::Rect exitBox, back;
  FaceOverTheEdge(centred, c.exitShareOut, exitBox, c.edge);
  const cv::Mat frame = FaceOverTheEdge(centred, c.shareOut, back, c.edge);
  const cv::Mat wall(centred.frame.size(), CV_8UC3, cv::Scalar::all(128));
  BlazeFaceDetector& blazeFace = BlazeFace();

  // The face is followed at its last box, then missed until the tracker ends it.
  auto parameters = std::make_shared<TrackerParameters>();
  parameters->deletedObjectsTakeDetections = c.endedTakesBox;
  RectangleTracker tracker(parameters);
  tracker.UpdateTrackedObjects({exitBox});
  tracker.UpdateTrackedObjects({exitBox});
  while (tracker.trackedObjects()[0].state != TrackedState::DELETED)
    tracker.UpdateTrackedObjects(std::vector<cv::Rect>{});
  FaceExits exits;
  std::vector<cv::Rect> detected;
  if (c.endedTakesBox) {
    // In that frame the ended face is still listed and would take a box found for it: none is looked
    // for.
    exits.FindReturningFaces(frame, tracker, detected, blazeFace);
    EXPECT_TRUE(detected.empty());
    for (int i = 0; i < c.framesAway; ++i) {
      tracker.UpdateTrackedObjects(detected);
      exits.FindReturningFaces(wall, tracker, detected, blazeFace);
      ASSERT_TRUE(detected.empty()) << "found on a plain wall, " << i + 1 << " frames on";
    }
    tracker.UpdateTrackedObjects(detected);
  }
  if (c.detectedInside) detected.push_back(exitBox + cv::Point(3, 2));
  const std::vector<cv::Rect> before = detected;
  exits.FindReturningFaces(frame, tracker, detected, blazeFace);
  EXPECT_EQ(exits.size(), c.remembered ? 1u : 0u);
  if (!c.found) {
    EXPECT_EQ(detected, before);
    return;
  }
  ASSERT_EQ(detected.size(), 1u);
  // The face's own box, where BlazeFace sees the whole face, at its width when it left.
  const cv::Rect& box = detected[0];
  EXPECT_EQ(box.size(), exitBox.size());
  EXPECT_NEAR(box.x + box.width / 2, back.x + back.width / 2, 0.15 * face.width);
  EXPECT_NEAR(box.y + box.height / 2, back.y + back.height / 2, 0.15 * face.width);
  // The box becomes the face's new track in this very update, the ended one leaving.
  tracker.UpdateTrackedObjects(detected);
  ASSERT_EQ(tracker.trackedObjects().size(), 1u);
  EXPECT_EQ(tracker.trackedObjects()[0].state, TrackedState::NEW);
  EXPECT_EQ(tracker.trackedObjects()[0].position(), box);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaceExitsTest,
    ::testing::Values(
        ReturnCase{"back a third out", 0.5, 0.33, 10, false, false, true},
        ReturnCase{"back a third out on the right", 0.5, 0.33, 10, false, false, true, Edge::Right},
        ReturnCase{"back a fifth out", 0.5, 0.2, 1, false, false, true},
        ReturnCase{"back as its track ends", 0.5, 0.33, 0, false, false, true, Edge::Left, false},
        ReturnCase{"still two thirds out", 0.5, 0.67, 10, false, true, false},
        ReturnCase{"found by the detector", 0.5, 0.33, 10, true, false, false},
        ReturnCase{"back too late", 0.5, 0.33, FaceExits::kMemory, false, false, false},
        ReturnCase{"ended inside the frame", -0.1, 0.33, 10, false, false, false}),
    [](const ::testing::TestParamInfo<ReturnCase>& param) {
      std::string name = param.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(PadFrameForBoxes, RepeatsTheBorderFarEnoughForEveryBoxAndNoFurther) {
  cv::Mat frame(240, 320, CV_8UC3);
  cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(255));
  cv::Mat padded;
  cv::Point offset(-1, -1);
  EXPECT_FALSE(PadFrameForBoxes(frame, {cv::Rect(0, 0, 320, 240), cv::Rect(10, 10, 50, 50)}, padded, offset));
  EXPECT_TRUE(padded.empty());

  ASSERT_TRUE(
      PadFrameForBoxes(frame, {cv::Rect(-10, 20, 60, 60), cv::Rect(290, 200, 40, 45)}, padded, offset));
  EXPECT_EQ(offset, cv::Point(10, 0));
  EXPECT_EQ(padded.size(), cv::Size(320 + 10 + 10, 240 + 5));
  EXPECT_EQ(cv::norm(padded(cv::Rect(offset, frame.size())), frame, cv::NORM_INF), 0.0);
  EXPECT_EQ(padded.at<cv::Vec3b>(100, 0), frame.at<cv::Vec3b>(100, 0));      // repeated to the left
  EXPECT_EQ(padded.at<cv::Vec3b>(244, 339), frame.at<cv::Vec3b>(239, 319));  // and to the bottom right

  // A box far outside pads by half the frame's long side at most.
  ASSERT_TRUE(PadFrameForBoxes(frame, {cv::Rect(-1000, 0, 50, 50)}, padded, offset));
  EXPECT_EQ(offset, cv::Point(160, 0));
}

}  // namespace
}  // namespace facereel

namespace facereel {
namespace {

// A face that slides out over the frame's left edge until two fifths of its box are outside: BlazeFace
// loses it on the way, and only with followFacesAtTheEdge is it still shown at the end, its mask on it.
TEST(EdgeFaces, AFaceSlidingOutOfTheFrameKeepsItsMaskWhileMostOfItIsIn) {
  const CentredFace centred = MakeCentredFace();
  ASSERT_FALSE(centred.box.empty());
  const cv::Rect& face = centred.box;
  constexpr int kFrames = 16;
  const double finalShift = -face.x - 0.4 * face.width;
  std::vector<cv::Mat> frames;
  for (int i = 0; i < kFrames; ++i) {
    frames.push_back(Shifted(centred.frame, finalShift * std::clamp((i - 4) / 11.0, 0.0, 1.0)));
  }
  const std::filesystem::path clip =
      testing::WriteClip(testing::ScratchDir("edge_faces") / "out.avi", frames);
  ASSERT_TRUE(BlazeFace().Detect(testing::ReadClipRgb(clip).back()).empty()) << "the detector still sees it";

  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "followed at the edge" : "detector only");
    testing::PipelineSession s(clip, EdgeSettings(follow));
    s.Step();
    ASSERT_EQ(s.Faces().size(), 1u);
    const int id = s.Faces()[0].id;
    while (s.FramesComposed() < kFrames) s.Step();
    const bool shown = s.Mesh(id) != nullptr && s.Fade(id) == 0.0f;
    EXPECT_EQ(shown, follow);
    if (follow && shown) {
      const float faceCentre = static_cast<float>(face.x + face.width / 2 + finalShift);
      EXPECT_NEAR(MaskCentre(s, id).x, faceCentre, 0.25f * static_cast<float>(face.width));
    }
  }
}

}  // namespace
}  // namespace facereel

namespace facereel {
namespace {

// A face that slides out over the frame's left edge until two thirds of its box are outside, stays
// there until its track ends, and comes back to a third outside, where BlazeFace's search of the whole
// frame still misses it. With followFacesAtTheEdge it is masked again on its way back: in the last
// frames a new face is followed there, its mask on it, and the screen differs from the template's own
// pixels over the face and equals them away from it; without, the face stays as it is.
TEST(EdgeFaces, AFaceComingBackPartlyOutsideIsMaskedAgain) {
  const CentredFace centred = MakeCentredFace();
  ASSERT_FALSE(centred.box.empty());
  const cv::Rect& face = centred.box;
  // The share of the face's box outside the frame, frame by frame: centred, out, away, back.
  const double centredShare = -static_cast<double>(face.x) / face.width;
  const auto shareOut = [&](int i) {
    if (i < 2) return centredShare;
    if (i < 10) return centredShare + (0.67 - centredShare) * (i - 2) / 8.0;
    if (i < 20) return 0.67;
    if (i < 24) return 0.67 - (0.67 - 0.33) * (i - 19) / 4.0;
    return 0.33;
  };
  constexpr int kFrames = 28;
  std::vector<cv::Mat> frames;
  cv::Rect back;
  for (int i = 0; i < kFrames; ++i) frames.push_back(FaceOverTheEdge(centred, shareOut(i), back));
  const std::filesystem::path clip =
      testing::WriteClip(testing::ScratchDir("edge_faces_back") / "back.avi", frames);
  const std::vector<cv::Mat> decoded = testing::ReadClipRgb(clip);
  for (int i = 23; i < kFrames; ++i)
    ASSERT_TRUE(BlazeFace().Detect(decoded[static_cast<size_t>(i)]).empty())
        << "the detector sees it in " << i;

  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "followed at the edge" : "detector only");
    testing::PipelineSession s(clip, EdgeSettings(follow));
    s.Step();
    ASSERT_EQ(s.Faces().size(), 1u);
    const int first = s.Faces()[0].id;
    bool ended = false;
    while (s.FramesComposed() < kFrames) {
      s.Step();
      ended = ended || s.Faces().empty();
    }
    EXPECT_TRUE(ended) << "the face's track went on while two thirds of it were out";
    const std::vector<TrackedRect> faces = s.Faces();
    const bool shown = faces.size() == 1 && faces[0].id != first && s.Mesh(faces[0].id) != nullptr &&
                       s.Fade(faces[0].id) == 0.0f;
    EXPECT_EQ(shown, follow);
    if (shown) {
      const cv::Point2f centre = MaskCentre(s, faces[0].id);
      EXPECT_NEAR(centre.x, back.x + back.width / 2, 0.25f * static_cast<float>(face.width));
      EXPECT_NEAR(centre.y, back.y + back.height / 2, 0.25f * static_cast<float>(face.width));
    }

    const cv::Mat& screen = s.engine().cameraImage();
    cv::Mat diff;
    cv::absdiff(screen, testing::PlainScreen(decoded.back(), screen.size()), diff);
    cv::cvtColor(diff, diff, cv::COLOR_RGB2GRAY);
    const auto meanDiff = [&](cv::Rect2f inFrame) {
      const cv::Point a = testing::FrameToScreenPixel(inFrame.tl(), screen.size()),
                      b = testing::FrameToScreenPixel(inFrame.br(), screen.size());
      return cv::mean(diff(cv::Rect(a, b)))[0];
    };
    // The part of the face inside the frame: its cheek, nose and mouth nearest the middle.
    const cv::Point2f centre((back.tl() + back.br()) * 0.5);
    const float w = static_cast<float>(back.width);
    const double onFace = meanDiff({std::max(0.0f, centre.x - 0.1f * w), centre.y, 0.25f * w, 0.25f * w});
    if (follow)
      EXPECT_GT(onFace, 8.0);
    else
      EXPECT_LT(onFace, 1.5);
    // Beyond the face, on its inner side, the template's own pixels.
    EXPECT_LT(meanDiff({static_cast<float>(back.br().x) + 0.3f * w, 0, 40,
                        static_cast<float>(testing::kClipHeight)}),
              1.5);
  }
}

}  // namespace
}  // namespace facereel

namespace facereel {
namespace {

// A face that slides out over the frame's left edge until two thirds of its box are outside stays
// there until its track ends, and is back to a third outside in the very next frame, in which the
// ended track is still listed. The face is masked again in that frame, under a new identity: its old
// track takes no box found for it.
TEST(EdgeFaces, AFaceBackInTheFrameAfterItsTrackEndedIsMaskedInThatFrame) {
  const CentredFace centred = MakeCentredFace();
  ASSERT_FALSE(centred.box.empty());
  const double centredShare = -static_cast<double>(centred.box.x) / centred.box.width;
  const auto outShare = [&](int i) {
    return i < 2 ? centredShare : centredShare + (0.67 - centredShare) * std::min(1.0, (i - 2) / 8.0);
  };
  constexpr int kFrames = 32;
  cv::Rect back;
  const auto clipOf = [&](int backFrom, const char* name) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < kFrames; ++i)
      frames.push_back(FaceOverTheEdge(centred, i < backFrom ? outShare(i) : 0.33, back));
    return testing::WriteClip(testing::ScratchDir("edge_faces_at_once") / name, frames);
  };

  // Where the face's track ends while it stays out: the frame in which it is reported DELETED.
  int ended = -1;
  {
    testing::PipelineSession s(clipOf(kFrames, "away.avi"), EdgeSettings(true));
    while (ended < 0 && s.FramesComposed() < kFrames) {
      s.Step();
      for (const TrackedRect& face : s.Faces())
        if (face.state == TrackedState::DELETED) ended = static_cast<int>(s.FramesComposed()) - 1;
    }
  }
  ASSERT_GT(ended, 10) << "the face's track did not end while two thirds of it were out";
  ASSERT_LT(ended, kFrames - 1);

  const std::filesystem::path clip = clipOf(ended + 1, "back.avi");
  ASSERT_TRUE(BlazeFace().Detect(testing::ReadClipRgb(clip)[static_cast<size_t>(ended + 1)]).empty())
      << "the detector sees it";
  testing::PipelineSession s(clip, EdgeSettings(true));
  s.Step();
  ASSERT_EQ(s.Faces().size(), 1u);
  const int first = s.Faces()[0].id;
  while (s.FramesComposed() < ended + 2) s.Step();
  const std::vector<TrackedRect> faces = s.Faces();
  const auto shown = std::find_if(faces.begin(), faces.end(), [&](const TrackedRect& face) {
    return face.id != first && s.Mesh(face.id) != nullptr && s.Fade(face.id) == 0.0f;
  });
  ASSERT_NE(shown, faces.end()) << "no mask in frame " << ended + 1;
  const cv::Point2f centre = MaskCentre(s, shown->id);
  EXPECT_NEAR(centre.x, back.x + back.width / 2, 0.25f * static_cast<float>(centred.box.width));
  EXPECT_NEAR(centre.y, back.y + back.height / 2, 0.25f * static_cast<float>(centred.box.width));
}

}  // namespace
}  // namespace facereel
