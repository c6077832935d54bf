// The frame-rate overlay: box placement for each corner, relocation after a resolution change, the
// measured rate, and that it draws only in the GUI pass.
#include <gtest/gtest.h>

#include "engine/render/camera.h"
#include "engine/scene/engine.h"
#include "tracking/fps_monitor.h"

namespace facereel {
namespace {

using Alignment = FpsMonitor::Alignment;

engine::EngineOptions Screen(int width, int height) {
  engine::EngineOptions o;
  o.screenWidth = width;
  o.screenHeight = height;
  return o;
}

TEST(FpsMonitor, PlacesItsBoxInTheCornerOfItsAlignment) {
  struct Case {
    Alignment alignment;
    engine::Rect outer;
  };
  const Case cases[] = {
      {Alignment::LeftTop, {10, 10, 75, 30}},
      {Alignment::RightTop, {995, 10, 75, 30}},
      {Alignment::LeftBottom, {10, 1880, 75, 30}},
      {Alignment::RightBottom, {995, 1880, 75, 30}},
  };
  for (const auto& c : cases) {
    engine::Engine engine(Screen(1080, 1920));
    auto& monitor = engine.world().CreateObject("fps")->AddComponent<FpsMonitor>();
    monitor.alignment = c.alignment;
    engine.Step();
    EXPECT_EQ(monitor.outer, c.outer) << static_cast<int>(c.alignment);
    EXPECT_EQ(monitor.inner, (engine::Rect{c.outer.x + 8, c.outer.y + 5, 75, 30}));
    EXPECT_EQ(monitor.console_outer, (engine::Rect{10, 1920 - 50 - 10, 1060, 50}));
    EXPECT_EQ(monitor.console_inner, (engine::Rect{18, 1865, 1052, 50}));
  }
}

TEST(FpsMonitor, RelocatesAfterTheScreenChangesSize) {
  engine::Engine engine(Screen(720, 1280));
  auto& monitor = engine.world().CreateObject("fps")->AddComponent<FpsMonitor>();
  monitor.alignment = Alignment::RightBottom;
  engine.Step();
  EXPECT_EQ(monitor.outer, (engine::Rect{635, 1240, 75, 30}));
  engine.screen().SetResolution(1280, 720);  // turned to landscape
  engine.Step();
  EXPECT_EQ(monitor.outer, (engine::Rect{1195, 680, 75, 30}));
  EXPECT_EQ(monitor.oldScrWidth, 1280);
}

TEST(FpsMonitor, ShowsZeroBeforeTheFirstSecondThenTheFixedStepRate) {
  engine::Engine engine(Screen(720, 1280));  // fixed step, 30 fps
  auto& monitor = engine.world().CreateObject("fps")->AddComponent<FpsMonitor>();
  engine.RunFrames(30);  // 29 steps of 1/30 s after the first frame: not yet a second
  EXPECT_EQ(monitor.FpsText(), "fps : 0.0");
  engine.RunFrames(2);
  EXPECT_EQ(monitor.FpsText(), "fps : 30.0");
  engine.RunFrames(45);
  EXPECT_EQ(monitor.FpsText(), "fps : 30.0");
}

TEST(FpsMonitor, DrawsOnTheScreenButNotIntoTheCameraPicture) {
  engine::Engine engine(Screen(720, 1280));
  auto cameraObject = engine.world().CreateObject("camera");
  auto& camera = cameraObject->AddComponent<engine::Camera>();
  camera.backgroundColor = {1, 1, 1, 1};
  cv::Mat recorded;
  camera.AddFrameListener([&](const cv::Mat& image) { image.copyTo(recorded); });
  auto& monitor = engine.world().CreateObject("fps")->AddComponent<FpsMonitor>();
  monitor.consoleText = "a console line long enough to wrap across the bottom of the screen, twice at least";
  engine.RunFrames(2);
  const cv::Mat box = engine.screen().image()(cv::Rect(635, 10, 75, 30));
  const cv::Mat console = engine.screen().image()(cv::Rect(10, 1220, 700, 50));
  // The box darkens the white behind it; the camera's own picture stays white.
  EXPECT_LT(cv::mean(box)[0], 200);
  EXPECT_LT(cv::mean(console)[0], 200);
  EXPECT_EQ(cv::countNonZero(recorded.reshape(1) != 255), 0);
  // Wrapped, the console text fits the strip's width.
  for (const auto& line : engine::LayoutLines(monitor.consoleText, monitor.console_inner.width,
                                              monitor.console_labelStyle.fontSize, true))
    EXPECT_LE(engine::TextWidth(line, monitor.console_labelStyle.fontSize), monitor.console_inner.width);
}

}  // namespace
}  // namespace facereel
