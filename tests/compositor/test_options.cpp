// The display options: each toggle's handler copies the toggle into its option, the settings reach the
// options and the set-up shows them on the toggles, switching the noise filter on makes every filter
// start afresh while switching it off keeps their history, and the two debug dumps print source-like
// text with the log's float format.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "compositor/compositor_probe.h"
#include "compositor/pipeline_fixture.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::ClipOptions;
using testing::PipelineSession;
using testing::SessionFixture;
using V = VideoCaptureVizorel;

struct OptionToggle {
  const char* option;
  engine::Ref<engine::Toggle> V::*toggle;
  bool V::*field;
};
const OptionToggle kOptionToggles[] = {
    {"useDlibFaceDetecter", &V::useDlibFaceDetecterToggle, &V::useDlibFaceDetecter},
    {"enableNoiseFilter", &V::enableNoiseFilterToggle, &V::enableNoiseFilter},
    {"enableColorCorrection", &V::enableColorCorrectionToggle, &V::enableColorCorrection},
    {"filterNonFrontalFaces", &V::filterNonFrontalFacesToggle, &V::filterNonFrontalFaces},
    {"displayFaceRects", &V::displayFaceRectsToggle, &V::displayFaceRects},
    {"displayDebugFacePoints", &V::displayDebugFacePointsToggle, &V::displayDebugFacePoints},
};

std::vector<bool> Options(const V& c) {
  std::vector<bool> values;
  for (const OptionToggle& t : kOptionToggles) values.push_back(c.*t.field);
  return values;
}

// Before any set-up (the Android scene waits for the host), so no face has a record yet either.
TEST(DisplayOptions, EachToggleWritesItsOwnOptionOnly) {
  SessionFixture s;
  V& c = s.compositor();
  const CompositorProbe probe(c);
  ASSERT_EQ(probe.followedFaces().size(), 0u);
  for (size_t i = 0; i < std::size(kOptionToggles); ++i) {
    const OptionToggle& t = kOptionToggles[i];
    SCOPED_TRACE(t.option);
    engine::Toggle* toggle = (c.*t.toggle).get();
    ASSERT_NE(toggle, nullptr);
    for (bool on : {!toggle->isOn(), toggle->isOn()}) {
      std::vector<bool> expected = Options(c);
      expected[i] = on;
      toggle->set_isOn(on);
      EXPECT_EQ(Options(c), expected);
    }
  }
  EXPECT_EQ(probe.followedFaces().size(), 0u) << "switching the noise filter on before a set-up only sets it";
}

// Settings as `--set field=value` writes them; the set-up then shows every option on its toggle, and the
// debug options draw into the frame (rectangles yellow over red, landmark points green) or leave it alone.
TEST(DisplayOptions, SettingsReachTheOptionsAndTheSetUpShowsThemOnTheToggles) {
  ClipOptions still;
  still.frames = 3;
  const fs::path dir = testing::ScratchDir("display_options_settings");
  const fs::path clip = testing::MakeFaceClip(dir / "face.avi", still);
  const std::vector<cv::Mat> decoded = testing::ReadClipRgb(clip);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "all on" : "all off");
    json settings = json::object();
    for (const OptionToggle& t : kOptionToggles) settings[t.option] = on;
    settings["frontalFaceRateLowerLimit"] = on ? 0.25 : 0.0;
    PipelineSession s(clip, testing::NoMaskSettings(settings));
    V& c = s.compositor();
    for (const OptionToggle& t : kOptionToggles) {
      SCOPED_TRACE(t.option);
      EXPECT_EQ(c.*t.field, on);
      EXPECT_EQ((c.*t.toggle)->isOn(), on);
    }
    EXPECT_EQ(c.frontalFaceRateLowerLimit, on ? 0.25f : 0.0f);

    s.Step();
    const auto faces = s.Faces();
    ASSERT_EQ(faces.size(), 1u);
    const cv::Mat& shown = *CompositorProbe(c).rgbMat();
    const cv::Mat& plain = decoded.at(static_cast<size_t>(s.FramesComposed() - 1));
    if (!on) {
      EXPECT_EQ(cv::norm(shown, plain, cv::NORM_INF), 0.0);
      continue;
    }
    const cv::Rect r = faces[0];
    int yellow = 0, perimeter = 0;
    for (int x = r.x; x <= r.x + r.width; ++x)
      for (int y : {r.y, r.y + r.height}) {
        ++perimeter;
        yellow += shown.at<cv::Vec3b>(y, x) == cv::Vec3b(255, 255, 0);
      }
    EXPECT_GT(yellow, perimeter * 3 / 4);
    cv::Mat green;
    cv::inRange(shown, cv::Scalar(0, 255, 0), cv::Scalar(0, 255, 0), green);
    EXPECT_GT(cv::countNonZero(green), 73 * 4);
  }
}

// Probes of a filter's memory. The low-pass filter holds a point that moved less than its dead band,
// unless it starts afresh; the optical-flow filter computes nothing on a frame of another size than
// the previous one, unless it starts afresh.
bool LowPassHolds(LowPassPointsFilter& filter, const std::vector<cv::Point2f>& held, cv::Mat& frame) {
  std::vector<engine::Vector2> nudged;
  for (int i = 0; i < filter.numberOfElements; ++i) nudged.push_back({held[i].x + 0.5f, held[i].y});
  std::vector<engine::Vector2> out;
  filter.Process(frame, &nudged, &out);
  return std::abs(out[0].x - nudged[0].x) > 0.4f;
}

bool OpticalFlowRemembers(OFPointsFilter& filter, cv::Size probeSize) {
  cv::Mat probe(probeSize, CV_8UC3);
  cv::randu(probe, 0, 255);
  const std::vector<engine::Vector2> points(static_cast<size_t>(filter.numberOfElements), {10, 10});
  const engine::Vector2 sentinel{-100, -100};
  std::vector<engine::Vector2> out(points.size(), sentinel);
  filter.Process(probe, &points, &out);
  return out[0].x == sentinel.x && out[0].y == sentinel.y;
}

TEST(DisplayOptions, NoiseFilterOnResetsEveryFaceFilterAndOffLeavesThem) {
  ClipOptions pair;
  pair.photos = {"Tom_Cruise_avp_2014_4.jpg", "2009_004587.jpg"};
  pair.frames = 6;
  const fs::path dir = testing::ScratchDir("display_options_noise");
  PipelineSession s(testing::MakeFaceClip(dir / "pair.avi", pair), testing::NoMaskSettings());
  V& c = s.compositor();
  const CompositorProbe probe(c);
  engine::Toggle& toggle = *c.enableNoiseFilterToggle.get();
  ASSERT_TRUE(toggle.isOn());
  s.Step();
  s.Step();
  const auto faces = s.Faces();
  ASSERT_EQ(faces.size(), 2u);
  ASSERT_EQ(probe.followedFaces().size(), 2u);
  cv::Mat frame = *probe.rgbMat();  // the shown frame itself (a header, not a copy)

  toggle.set_isOn(false);
  EXPECT_FALSE(c.enableNoiseFilter);
  for (const TrackedRect& face : faces) {
    SCOPED_TRACE(face.id);
    // The low-pass filter's held points are what the mesh shows: its output is the last step's points.
    EXPECT_TRUE(
        LowPassHolds(probe.followedFaces().Find(face.id)->lowPass, s.VerticesInFrame(face.id), frame));
    EXPECT_TRUE(OpticalFlowRemembers(probe.followedFaces().Find(face.id)->opticalFlow, {32, 24}));
  }

  toggle.set_isOn(true);
  EXPECT_TRUE(c.enableNoiseFilter);
  for (const TrackedRect& face : faces) {
    SCOPED_TRACE(face.id);
    EXPECT_FALSE(
        LowPassHolds(probe.followedFaces().Find(face.id)->lowPass, s.VerticesInFrame(face.id), frame));
    EXPECT_FALSE(OpticalFlowRemembers(probe.followedFaces().Find(face.id)->opticalFlow, {48, 36}));
  }
}

// Every real face turns a little, so its frontal rate is below 1 and above 0: a limit of 0 never hides a
// mask, a limit above 1 always does, whatever the miss count would give.
TEST(DisplayOptions, NonFrontalFilterHidesTheMaskOnlyBelowTheLimit) {
  ClipOptions still;
  still.frames = 3;
  const fs::path dir = testing::ScratchDir("display_options_frontal");
  const fs::path clip = testing::MakeFaceClip(dir / "face.avi", still);
  struct Case {
    bool filter;
    float limit;
    float fade;
  };
  const Case cases[] = {{true, 0.0f, 0.0f}, {true, 1.01f, 1.0f}, {false, 1.01f, 0.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.filter ? "filter on" : "filter off") + ", limit " + std::to_string(k.limit));
    PipelineSession s(clip, testing::PhotoMaskSettings(testing::FacePhoto("2009_004587.jpg"),
                                                       json{{"filterNonFrontalFaces", k.filter},
                                                            {"frontalFaceRateLowerLimit", k.limit}}));
    s.Step();
    const auto faces = s.Faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(s.Fade(faces[0].id), k.fade);
  }
}

TEST(DebugDumps, FaceRectPrintsSourceLikeTextWithShortFloats) {
  struct Case {
    engine::Rect rect;
    const char* text;
  };
  const Case cases[] = {
      {{1, 2, 3.5f, 4}, "new Rect(1, 2, 3.5, 4);"},
      {{12, 0.1f, 123.456f, -7.25f}, "new Rect(12, 0.1, 123.456, -7.25);"},
      {{1.0f / 3, 2.0f / 3, 1234567, 0.0025f}, "new Rect(0.3333333, 0.6666667, 1234567, 0.0025);"},
      {{0, 100, 320.5f, 1e-3f}, "new Rect(0, 100, 320.5, 0.001);"},
  };
  SessionFixture s;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    s.log.Clear();
    s.compositor().DumpFaceRect(k.rect);
    EXPECT_EQ(s.log.texts(engine::LogLevel::Info),
              (std::vector<std::string>{"== DumpFaceRect ==", k.text, "=================="}));
  }
}

TEST(DebugDumps, LandMarkPointsPrintOnePointALineInListOrder) {
  struct Case {
    PointList points;
    const char* text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{1, 2}}, "new Vector2(1, 2)"},
      {{{1, 2}, {3.5f, -4}}, "new Vector2(1, 2),\nnew Vector2(3.5, -4)"},
      {{{151.9f, 76.25f}, {0.1f, 2.0f / 3}, {205.2f, 98}},
       "new Vector2(151.9, 76.25),\nnew Vector2(0.1, 0.6666667),\nnew Vector2(205.2, 98)"},
  };
  SessionFixture s;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    s.log.Clear();
    s.compositor().DumpLandMarkPoints(k.points);
    EXPECT_EQ(s.log.texts(engine::LogLevel::Info),
              (std::vector<std::string>{"== DumpLandMarkPoints ==", k.text, "=================="}));
  }
}

}  // namespace
}  // namespace facereel
