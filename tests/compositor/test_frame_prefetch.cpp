// Frames decoded and detected ahead are exactly the frames and faces the compositor would have found
// itself, through seeks, a detector switch and the end of the template.
#include "compositor/compositor_probe.h"
#include "compositor/frame_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <set>
#include <thread>

#include "app/headless_host.h"
#include "bridge/asset_resolver.h"
#include "bridge/landmark_detector.h"
#include "compositor/compositor_scene.h"
#include "compositor/pipeline_fixture.h"
#include "detection/area_shrink.h"
#include "detection/face_detection.h"
#include "detection/face_region_search.h"
#include "engine/core/thread_budget.h"
#include "engine/media/web_cam.h"
#include "engine/scene/engine.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using testing::ClipMotion;
using testing::ClipOptions;

bool Equal(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

ClipOptions TwoMovingFaces(int frames) {
  ClipOptions options;
  options.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
  options.motion = ClipMotion::Horizontal;
  options.frames = frames;
  return options;
}

TEST(FramePrefetch, GivesTheDecodersFramesAndTheirFacesInAnyOrderAskedFor) {
  const fs::path clip =
      testing::MakeFaceClip(testing::ScratchDir("prefetch_unit") / "two.avi", TwoMovingFaces(12));
  const std::vector<cv::Mat> expected = testing::ReadClipRgb(clip);
  ASSERT_EQ(expected.size(), 12u);
  cv::CascadeClassifier cascade = LoadCascade(testing::CascadePath().string());
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  cv::Mat gray;
  const auto facesOf = [&](int i, bool dlib) {
    return DetectFaceRects(expected[i], dlib, cascade, detector, gray);
  };

  const auto makeDetect = [] {
    auto ownCascade = std::make_shared<cv::CascadeClassifier>(LoadCascade(testing::CascadePath().string()));
    auto ownDetector = std::make_shared<LandmarkDetector>(testing::ShapePredictorPath().string());
    return FramePrefetch::Detect(
        [ownCascade, ownDetector](const cv::Mat& rgb, bool dlib, const std::vector<cv::Rect>*, cv::Mat& g) {
          return DetectFaceRects(rgb, dlib, *ownCascade, *ownDetector, g);
        });
  };
  FramePrefetch ahead(clip.string(), {320, 240}, makeDetect, false, 1, 2, 3);

  PrefetchedFrame frame;
  // In order, then back to the start (a replay), a jump ahead, and a detector switch on the way.
  const struct {
    long long index;
    bool dlib;
  } asks[] = {{0, false}, {1, false}, {2, false}, {3, false}, {0, false}, {1, false},
              {7, false}, {8, true},  {9, true},  {10, true}, {11, true}};
  for (const auto& ask : asks) {
    ASSERT_TRUE(ahead.Take(ask.index, ask.dlib, frame)) << ask.index;
    EXPECT_EQ(frame.index, ask.index);
    EXPECT_EQ(frame.decodedSize, cv::Size(320, 240));
    EXPECT_TRUE(Equal(frame.rgb, expected[ask.index])) << ask.index;
    // A frame decoded before the switch was found with the old detector and says so.
    EXPECT_EQ(frame.faces, facesOf(static_cast<int>(ask.index), frame.useDlibFaceDetecter)) << ask.index;
  }
  EXPECT_TRUE(frame.useDlibFaceDetecter) << "frames after the switch use the new detector";
  EXPECT_FALSE(ahead.Take(12, true, frame)) << "past the last frame";
  EXPECT_EQ(frame.index, 11);
  EXPECT_TRUE(ahead.Take(2, true, frame)) << "a seek after the end starts again";
  EXPECT_TRUE(Equal(frame.rgb, expected[2]));
}

TEST(FramePrefetch, AFileThatCannotBeReadGivesNoFrame) {
  const fs::path bad = testing::ScratchDir("prefetch_bad") / "not_a_video.avi";
  std::ofstream(bad) << "not a video";
  FramePrefetch ahead(
      bad.string(), {320, 240},
      [] {
        return FramePrefetch::Detect([](const cv::Mat&, bool, const std::vector<cv::Rect>*, cv::Mat&) {
          return std::vector<cv::Rect>{};
        });
      },
      false);
  PrefetchedFrame frame;
  EXPECT_FALSE(ahead.Take(0, false, frame));
}

bool SameLevels(const FlowPyramid& a, const FlowPyramid& b) {
  if (a.levels().size() != b.levels().size()) return false;
  for (size_t k = 0; k < a.levels().size(); ++k)
    if (!Equal(a.levels()[k], b.levels()[k])) return false;
  return true;
}

FlowPyramid PyramidOf(const cv::Mat& rgb) {
  FlowPyramid pyramid;
  pyramid.Build(rgb);
  return pyramid;
}

// Each frame comes with its thumbnail, and once asked for with its flow pyramid: the one the frame
// would build itself, where a worker had the time to build it. A pyramid the taker still holds (as the
// flow filters hold the frame before) is never built into again. Frame 0 is held in its search until
// the first take has asked for pyramids, so that the worker then builds frame 0's and frame 1's.
TEST(FramePrefetch, FramesComeWithThumbnailsAndThePyramidsAskedFor) {
  const fs::path clip =
      testing::MakeFaceClip(testing::ScratchDir("prefetch_pyramids") / "two.avi", TwoMovingFaces(6));
  const std::vector<cv::Mat> expected = testing::ReadClipRgb(clip);
  ASSERT_EQ(expected.size(), 6u);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> searches = 0;
  const auto makeDetect = [&] {
    return FramePrefetch::Detect([&, released](const cv::Mat&, bool, const std::vector<cv::Rect>*, cv::Mat&) {
      if (searches++ == 0) released.wait();
      return std::vector<cv::Rect>{};
    });
  };
  FramePrefetch ahead(clip.string(), {320, 240}, makeDetect, false, 1, 1, 3, {32, 24});
  for (int wait = 0; wait < 2000 && searches == 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  PrefetchedFrame frame;
  auto first = std::async(std::launch::async, [&] { return ahead.Take(0, false, frame, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the take asks before the search ends
  release.set_value();
  ASSERT_TRUE(first.get());
  std::vector<std::shared_ptr<const FlowPyramid>> held;  // every pyramid handed over, held to the end
  for (long long i = 0; i < 6; ++i) {
    if (i > 0) {
      ASSERT_TRUE(ahead.Take(i, false, frame, true));
    }
    EXPECT_EQ(frame.index, i);
    cv::Mat thumbnail;
    ShrinkArea(expected[i], thumbnail, {32, 24});
    EXPECT_TRUE(Equal(frame.thumbnail, thumbnail)) << i;
    if (i < 2) {
      EXPECT_TRUE(frame.pyramidBuilt) << i;
    }
    if (!frame.pyramidBuilt) continue;
    ASSERT_NE(frame.pyramid, nullptr);
    EXPECT_TRUE(SameLevels(*frame.pyramid, PyramidOf(expected[i]))) << i;
    held.push_back(frame.pyramid);
  }
  EXPECT_EQ(std::set(held.begin(), held.end()).size(), held.size()) << "one pyramid handed over twice";
  EXPECT_TRUE(SameLevels(*held.front(), PyramidOf(expected[0]))) << "a pyramid held was built into";
}

// Frames pushed in (the live camera's) are searched as decoded ones are, on the same schedule, and
// come back at once with their faces, thumbnail and pyramid: whole searches every second frame, the
// frames between searched round the boxes given. The pushed buffer changes hands; the one given back
// is another, to write the next frame into. With a worker, and without (searched on this thread).
class PushedFrames : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Workers, PushedFrames, ::testing::Values(1, 0));

TEST_P(PushedFrames, AreSearchedAsDecodedOnesAre) {
  // OpenCV on the threads the program gives it, as in a session (a decoder would apply the budget).
  engine::ThreadBudget::Current();
  const fs::path clip =
      testing::MakeFaceClip(testing::ScratchDir("prefetch_pushed") / "two.avi", TwoMovingFaces(6));
  const std::vector<cv::Mat> expected = testing::ReadClipRgb(clip);
  ASSERT_EQ(expected.size(), 6u);
  cv::CascadeClassifier cascade = LoadCascade(testing::CascadePath().string());
  LandmarkDetector detector(testing::ShapePredictorPath().string());
  cv::Mat gray;
  const auto makeDetect = [] {
    auto ownCascade = std::make_shared<cv::CascadeClassifier>(LoadCascade(testing::CascadePath().string()));
    auto ownDetector = std::make_shared<LandmarkDetector>(testing::ShapePredictorPath().string());
    return FramePrefetch::Detect([ownCascade, ownDetector](const cv::Mat& rgb, bool dlib,
                                                           const std::vector<cv::Rect>* around, cv::Mat& g) {
      return around ? DetectHaarFacesAround(rgb, *around, *ownCascade, g)
                    : DetectFaceRects(rgb, dlib, *ownCascade, *ownDetector, g);
    });
  };
  FramePrefetch ahead("", {320, 240}, makeDetect, false, 2, GetParam(), 1, {32, 24});
  PrefetchedFrame frame;
  std::vector<cv::Rect> found;
  for (long long i = 0; i < 6; ++i) {
    const bool whole = i % 2 == 0;
    if (!whole) ahead.SearchAround(i, found);
    cv::Mat pushed = expected[i].clone();
    const uchar* pixels = pushed.data;
    ASSERT_TRUE(ahead.PushAndTake(i, pushed, false, frame, true)) << i;
    EXPECT_EQ(frame.index, i);
    EXPECT_EQ(frame.rgb.data, pixels) << i;
    EXPECT_NE(pushed.data, pixels) << i;
    EXPECT_TRUE(frame.detected) << i;
    EXPECT_EQ(frame.searchedWhole, whole) << i;
    const std::vector<cv::Rect> own = whole ? DetectFaceRects(expected[i], false, cascade, detector, gray)
                                            : DetectHaarFacesAround(expected[i], found, cascade, gray);
    EXPECT_EQ(frame.faces, own) << i;
    cv::Mat thumbnail;
    ShrinkArea(expected[i], thumbnail, {32, 24});
    EXPECT_TRUE(Equal(frame.thumbnail, thumbnail)) << i;
    ASSERT_TRUE(frame.pyramidBuilt) << i;
    EXPECT_TRUE(SameLevels(*frame.pyramid, PyramidOf(expected[i]))) << i;
    found = frame.faces;
  }
  EXPECT_EQ(found.size(), 2u);
}

// With whole searches every third frame by the compositor's count, the frames between are handed on
// unsearched, their search never run; a new count (after a cut, here with a seek) moves them.
TEST(FramePrefetch, SearchesWholeOnlyTheFramesTheCountMakesDue) {
  const fs::path clip =
      testing::MakeFaceClip(testing::ScratchDir("prefetch_unit") / "counted.avi", TwoMovingFaces(12));
  const std::vector<cv::Mat> expected = testing::ReadClipRgb(clip);
  std::mutex mutex;
  std::vector<long long> searched;  // the frames the stub search was run on
  const auto makeDetect = [&] {
    return FramePrefetch::Detect(
        [&](const cv::Mat& rgb, bool, const std::vector<cv::Rect>* around, cv::Mat&) {
          EXPECT_EQ(around, nullptr);
          const auto same =
              std::find_if(expected.begin(), expected.end(), [&](const cv::Mat& e) { return Equal(e, rgb); });
          std::lock_guard lock(mutex);
          searched.push_back(same - expected.begin());
          return std::vector<cv::Rect>{cv::Rect(0, 0, 1, 1)};
        });
  };
  FramePrefetch ahead(clip.string(), {320, 240}, makeDetect, false, 1, 2, 3, {}, 3);
  PrefetchedFrame frame;
  const auto takeAll = [&](long long from, const std::vector<long long>& whole) {
    for (long long index = from; index < 12; ++index) {
      ASSERT_TRUE(ahead.Take(index, false, frame)) << index;
      const bool due = std::find(whole.begin(), whole.end(), index) != whole.end();
      EXPECT_EQ(frame.detected, due) << index;
      EXPECT_EQ(frame.searchedWhole, due) << index;
      EXPECT_EQ(frame.faces.size(), due ? 1u : 0u) << index;
    }
    EXPECT_FALSE(ahead.Take(12, false, frame));
  };
  takeAll(0, {0, 3, 6, 9});
  ahead.Recount(4, 0);
  takeAll(4, {4, 7, 10});
  std::lock_guard lock(mutex);
  EXPECT_EQ(searched, (std::vector<long long>{0, 3, 6, 9, 4, 7, 10})) << "no search ran on a frame not due";
}

// Between whole searches a frame the compositor asks for (SearchWhole, once the frame before is
// fitted) is searched whole, and one with corner squares due is taken up for them alone: neither
// search is left to the compositor's thread. Whole searches every fourth frame, corners every third.
// (A frame with corners due may be taken up before the ask comes; then the compositor searches it.)
TEST(FramePrefetch, SearchesAFrameAskedForWholeAndTheCornersDueOnAnyFrame) {
  const fs::path clip =
      testing::MakeFaceClip(testing::ScratchDir("prefetch_unit") / "asked.avi", TwoMovingFaces(8));
  const auto makeDetect = [] {
    return FramePrefetch::Searches([](const cv::Mat&, bool, const std::vector<cv::Rect>*,
                                      cv::Mat&) { return std::vector<cv::Rect>{cv::Rect(0, 0, 1, 1)}; },
                                   [](const cv::Mat&, int) { return std::vector<BlazeFaceDetection>(1); });
  };
  FramePrefetch ahead(clip.string(), {320, 240}, makeDetect, false, 1, 2, 4, {}, 4, 3);
  ahead.Recount(0, 0);
  PrefetchedFrame frame;
  struct Expected {
    bool askWhole, searchedWhole;
    unsigned corners;  // the squares searched, one bit each
  };
  constexpr unsigned kEverySquare = (1u << BlazeFaceDetector::kTiles) - 1;
  const Expected expected[] = {{false, true, kEverySquare}, {false, false, 0}, {true, true, 0},
                               {false, false, 0b0010},      {false, true, 0},  {true, true, 0},
                               {false, false, 0b0100},      {false, false, 0}};
  for (long long index = 0; index < 8; ++index) {
    const Expected& e = expected[index];
    if (e.askWhole) ahead.SearchWhole(index);
    ASSERT_TRUE(ahead.Take(index, false, frame)) << index;
    EXPECT_EQ(frame.searchedWhole, e.searchedWhole) << index;
    EXPECT_EQ(frame.detected, e.searchedWhole) << index;
    EXPECT_EQ(frame.cornersSearched, e.corners) << index;
    EXPECT_EQ(frame.cornersComposed, e.corners ? index : -1) << index;
  }
}

// A frame left out (a lower frame rate than the template's skips some) moves the count of the frames
// waiting decoded: one nobody was to search can then have its corner squares due. With the ring full
// the decoder waits too, so only the new count can set the workers going; Take must not wait for good.
TEST(FramePrefetch, ANewCountSetsTheWorkersOnAFrameItMakesDue) {
  const fs::path clip =
      testing::MakeFaceClip(testing::ScratchDir("prefetch_recount") / "two.avi", TwoMovingFaces(6));
  std::atomic<int> cornerSearches = 0;
  const auto makeDetect = [&] {
    return FramePrefetch::Searches(
        [](const cv::Mat&, bool, const std::vector<cv::Rect>*, cv::Mat&) { return std::vector<cv::Rect>{}; },
        [&](const cv::Mat&, int) {
          ++cornerSearches;
          return std::vector<BlazeFaceDetection>(1);
        });
  };
  // One worker, three slots, whole searches on frame 0 alone, a corner square every second frame.
  FramePrefetch ahead(clip.string(), {320, 240}, makeDetect, false, 1, 1, 3, {}, 100, 2);
  ahead.Recount(0, 0);
  PrefetchedFrame frame;
  ASSERT_TRUE(ahead.Take(0, false, frame));
  // Frames 1 to 3 fill the ring: 1 and 3 (counts 1 and 3) wait unsearched, 2 is searched (after every
  // square of frame 0), and the decoder is soon done with frame 3.
  constexpr int kSearchedBefore = BlazeFaceDetector::kTiles + 1;
  for (int wait = 0; wait < 2000 && cornerSearches < kSearchedBefore; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(cornerSearches.load(), kSearchedBefore);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The new count gives frame 1 the count 2, at which a corner square is due.
  ahead.Recount(1, 2);
  std::future<bool> taken = std::async(std::launch::async, [&] { return ahead.Take(1, false, frame); });
  const bool inTime = taken.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!inTime) ahead.SearchAround(1, {});  // sets the workers going, so that the test can end
  EXPECT_TRUE(inTime) << "Take waited for a search nobody was told to run";
  ASSERT_TRUE(taken.get());
  EXPECT_EQ(frame.index, 1);
  EXPECT_EQ(frame.cornersComposed, 2) << "searched for the corner square its new count makes due";
}

// A search round the faces followed is the cascade's. A frame the compositor takes after switching to
// dlib's detector, while the worker was still busy ahead, comes undetected rather than with the
// cascade's faces labelled dlib's (which a loaded two-core machine showed as other boxes than a session
// without the look-ahead). Whatever the order the threads run in, faces found round the ones followed
// come labelled the cascade's.
TEST(FramePrefetch, AFrameAskedRoundItsFacesIsNotSearchedRoundWithDlibsDetector) {
  const fs::path clip =
      testing::MakeFaceClip(testing::ScratchDir("prefetch_switch") / "two.avi", TwoMovingFaces(6));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> wholeSearches = 0, searchesAround = 0;
  const auto makeDetect = [&] {
    return FramePrefetch::Detect(
        [&, released](const cv::Mat&, bool, const std::vector<cv::Rect>* around, cv::Mat&) {
          if (around) {
            ++searchesAround;
          } else if (++wholeSearches == 2) {
            released.wait();  // frame 3, searched whole ahead, holds the one worker
          }
          return std::vector<cv::Rect>{cv::Rect(10, 10, 50, 50)};
        });
  };
  FramePrefetch ahead(clip.string(), {320, 240}, makeDetect, false, 3, 1, 4);
  PrefetchedFrame frame;
  ASSERT_TRUE(ahead.Take(0, false, frame));
  EXPECT_TRUE(frame.detected && frame.searchedWhole);
  // The worker holds frame 3 before frame 1 is asked to be searched round its faces.
  for (int wait = 0; wait < 2000 && wholeSearches < 2; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(wholeSearches.load(), 2);
  ahead.SearchAround(1, {cv::Rect(10, 10, 50, 50)});
  auto taken = std::async(std::launch::async, [&] { return ahead.Take(1, true, frame); });
  // Let the take say it wants dlib's detector before the worker gets to frame 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  release.set_value();
  ASSERT_TRUE(taken.get());
  EXPECT_EQ(frame.index, 1);
  EXPECT_EQ(searchesAround.load(), frame.detected ? 1 : 0);
  if (frame.detected) {
    EXPECT_FALSE(frame.useDlibFaceDetecter) << "a search round faces is the cascade's";
  }
}

// A whole session with and without prefetching: same screens and faces frame by frame, with the play
// button (back to frame 0) and a detector switch in the middle.
struct ComposedFrame {
  cv::Mat screen;
  std::vector<TrackedRect> faces;
};

struct Searches {
  int faceSearchInterval;
  double sceneCutThreshold;         // cuts need the frames' thumbnails, which come with them when prefetched
  int smallFaceSearchInterval = 0;  // the corner squares due are searched ahead too
  int blazeFaceSearchInterval = 0;  // BlazeFace finds the faces, searching whole frames this often; 0: off
};

std::vector<ComposedFrame> Compose(const fs::path& clip, const fs::path& photo, bool prefetch,
                                   Searches searches) {
  testing::PipelineSession s(
      clip, testing::PhotoMaskSettings(
                photo, {{"prefetchFrames", prefetch},
                        {"faceSearchInterval", searches.faceSearchInterval},
                        {"sceneCutThreshold", searches.sceneCutThreshold},
                        {"smallFaceSearchInterval", searches.smallFaceSearchInterval},
                        {"useBlazeFaceDetector", searches.blazeFaceSearchInterval > 0},
                        {"blazeFaceSearchInterval", std::max(1, searches.blazeFaceSearchInterval)}}));
  EXPECT_EQ(static_cast<bool>(CompositorProbe(s.compositor()).framePrefetch()), prefetch);
  std::vector<ComposedFrame> frames;
  for (int frame = 1; frame < 20; ++frame) {
    if (frame == 8) s.compositor().playbutton();
    if (frame == 13) s.compositor().useDlibFaceDetecter = true;
    s.Step();
    frames.push_back({s.engine().screen().image().clone(), s.Faces()});
  }
  return frames;
}

class FramePrefetchSession : public ::testing::TestWithParam<Searches> {};

// With every frame searched whole, and with searches round the followed faces between whole ones
// (which the prefetch runs once the compositor has tracked the frame before); with scene cuts looked
// for (the play button's jump back to frame 0 is one); and with small faces looked for in the corner
// squares, through the cut and the detector switch that move their schedule; and with BlazeFace
// searching every third frame whole, the corner squares every second, the faces followed between.
INSTANTIATE_TEST_SUITE_P(SearchIntervals, FramePrefetchSession,
                         ::testing::Values(Searches{1, 0}, Searches{3, 0}, Searches{1, 0.1},
                                           Searches{1, 0.1, 2}, Searches{1, 0.1, 2, 3}));

TEST_P(FramePrefetchSession, SessionsWithAndWithoutItComposeTheSameScreens) {
  const fs::path clip =
      testing::MakeFaceClip(testing::ScratchDir("prefetch_session") / "two.avi", TwoMovingFaces(12));
  const fs::path photo = testing::FacePhoto("2008_002506.jpg");
  const std::vector<ComposedFrame> ahead = Compose(clip, photo, true, GetParam());
  const std::vector<ComposedFrame> inline_ = Compose(clip, photo, false, GetParam());
  ASSERT_EQ(ahead.size(), inline_.size());
  ASSERT_FALSE(ahead.front().faces.empty());
  ASSERT_FALSE(inline_.front().faces.empty());
  // Identities count on across sessions; each session's are compared from its first.
  const int firstA = ahead.front().faces.front().id, firstB = inline_.front().faces.front().id;
  for (size_t f = 0; f < ahead.size(); ++f) {
    ASSERT_TRUE(Equal(ahead[f].screen, inline_[f].screen)) << "frame " << f + 1;
    const auto &a = ahead[f].faces, &b = inline_[f].faces;
    ASSERT_EQ(a.size(), b.size()) << "frame " << f + 1;
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].id - firstA, b[i].id - firstB) << "frame " << f + 1;
      EXPECT_EQ(a[i].state, b[i].state) << "frame " << f + 1;
      EXPECT_EQ(cv::Rect(a[i].x, a[i].y, a[i].width, a[i].height),
                cv::Rect(b[i].x, b[i].y, b[i].width, b[i].height))
          << "frame " << f + 1;
    }
  }
  EXPECT_FALSE(ahead.back().faces.empty());
}

// The live scene with and without the look-ahead, its camera a clip played frame by frame: the same
// screens and faces, frame by frame, with the cascade searching round the faces between whole searches
// and cuts looked for; and with BlazeFace searching every third frame whole and the corner squares.
std::vector<ComposedFrame> ComposeLive(const fs::path& clip, const fs::path& photo, bool prefetch,
                                       Searches searches) {
  engine::EngineOptions options;
  options.application.platform = engine::RuntimePlatform::Desktop;
  options.application.resourcesPath = fs::path(GetFilePath("22.png")).parent_path();
  options.settings["VideoCaptureVizorel"] = testing::PhotoMaskSettings(
      photo, {{"prefetchFrames", prefetch},
              {"faceSearchInterval", searches.faceSearchInterval},
              {"sceneCutThreshold", searches.sceneCutThreshold},
              {"smallFaceSearchInterval", searches.smallFaceSearchInterval},
              {"useBlazeFaceDetector", searches.blazeFaceSearchInterval > 0},
              {"blazeFaceSearchInterval", std::max(1, searches.blazeFaceSearchInterval)}});
  engine::Engine engine(options);
  engine.host().SetHost(std::make_shared<HeadlessHost>(engine::Application{}.identifier,
                                                       std::vector<HostMessage>{}, "", "facereel"));
  engine.SetWebCam(engine::OpenWebCamFile(clip.string()));
  RegisterScenes(engine);
  engine.sceneManager().LoadScene(kLiveScene);
  std::vector<ComposedFrame> frames;
  for (int frame = 0; frame < 12; ++frame) {
    engine.Step();
    CompositorProbe probe(*VideoCaptureVizorel::_instace);
    EXPECT_EQ(static_cast<bool>(probe.framePrefetch()), prefetch);
    std::vector<TrackedRect> faces;
    probe.rectangleTracker()->GetObjects(faces, true);
    frames.push_back({engine.screen().image().clone(), faces});
  }
  return frames;
}

class LiveLookAhead : public ::testing::TestWithParam<Searches> {};

INSTANTIATE_TEST_SUITE_P(SearchIntervals, LiveLookAhead,
                         ::testing::Values(Searches{3, 0.1}, Searches{1, 0.1, 2, 3}));

TEST_P(LiveLookAhead, ComposesTheSameLiveScreensAsWithoutIt) {
  const fs::path clip =
      testing::MakeFaceClip(testing::ScratchDir("prefetch_live") / "two.avi", TwoMovingFaces(12));
  const fs::path photo = testing::FacePhoto("2008_002506.jpg");
  const std::vector<ComposedFrame> ahead = ComposeLive(clip, photo, true, GetParam());
  const std::vector<ComposedFrame> inline_ = ComposeLive(clip, photo, false, GetParam());
  ASSERT_EQ(ahead.size(), inline_.size());
  for (size_t f = 0; f < ahead.size(); ++f) {
    ASSERT_TRUE(Equal(ahead[f].screen, inline_[f].screen)) << "frame " << f;
    const auto &a = ahead[f].faces, &b = inline_[f].faces;
    ASSERT_EQ(a.size(), b.size()) << "frame " << f;
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(cv::Rect(a[i].x, a[i].y, a[i].width, a[i].height),
                cv::Rect(b[i].x, b[i].y, b[i].width, b[i].height))
          << "frame " << f;
  }
  EXPECT_FALSE(ahead.back().faces.empty());
}

}  // namespace
}  // namespace facereel
