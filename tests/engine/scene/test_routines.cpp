/*
 * Checks how routines wait, resume and stop, by the frame numbers at which they leave marks. The
 * fixture's clock advances by a fixed thirtieth of a second per frame, so one second is exactly 30
 * frames and results do not depend on real time. Most tests step once to reach frame 0, start a
 * routine and then run more frames.
 */
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/scene/engine.h"

namespace facereel::engine {
namespace {

class Waiter : public Cloneable<Waiter, Behaviour> {
 public:
  std::vector<std::pair<std::string, long long>> marks;
  Routine WaitOneSecond() {
    marks.push_back({"begin", Engine::Current().clock().frameCount()});
    co_await WaitSeconds{1};
    marks.push_back({"after 1 s", Engine::Current().clock().frameCount()});
    co_await NextFrame{};
    marks.push_back({"next frame", Engine::Current().clock().frameCount()});
  }
  // The flag is held by reference and read again while the routine waits, so it must outlive the
  // routine.
  Routine UntilFlag(const bool& flag) {
    const WaitUntil raised{[&flag] { return flag; }};
    co_await raised;
    marks.push_back({"flag", Engine::Current().clock().frameCount()});
  }
  Routine Chain(int left) {
    co_await WaitSeconds{1};
    marks.push_back({"tick", Engine::Current().clock().frameCount()});
    // The next link starts in the very frame of this tick, so its second counts from there and no
    // frames are lost between links.
    if (left > 1) StartRoutine(Chain(left - 1));
  }
  Routine Throws() {
    co_await NextFrame{};
    throw std::runtime_error("boom");
  }
};

struct RoutineTest : ::testing::Test {
  Engine engine;  // fixed step, 30 frames per second
  // Declared after the engine because its initialiser uses it; the world owns the component.
  Waiter& waiter = engine.world().CreateObject("w")->AddComponent<Waiter>();
};

TEST_F(RoutineTest, WaitOneSecondResumesThirtyFramesLaterInFixedStep) {
  engine.Step();  // frame 0
  waiter.StartRoutine(waiter.WaitOneSecond());
  engine.RunFrames(40);
  using Marks = std::vector<std::pair<std::string, long long>>;
  // "begin" is marked in frame 0 because StartRoutine runs the body at once up to its first wait.
  EXPECT_EQ(waiter.marks, (Marks{{"begin", 0}, {"after 1 s", 30}, {"next frame", 31}}));
}

TEST_F(RoutineTest, ChainedRunsTickOncePerSecond) {
  engine.Step();
  waiter.StartRoutine(waiter.Chain(3));
  engine.RunFrames(120);
  using Marks = std::vector<std::pair<std::string, long long>>;
  EXPECT_EQ(waiter.marks, (Marks{{"tick", 30}, {"tick", 60}, {"tick", 90}}));
}

TEST_F(RoutineTest, WaitUntilResumesInTheFrameTheConditionHolds) {
  bool flag = false;
  engine.Step();
  waiter.StartRoutine(waiter.UntilFlag(flag));
  engine.RunFrames(5);
  EXPECT_TRUE(waiter.marks.empty());
  flag = true;
  engine.Step();
  ASSERT_EQ(waiter.marks.size(), 1u);
  // The first Step is frame 0 and the five that follow are 1 to 5, so the flag is seen in frame 6.
  EXPECT_EQ(waiter.marks[0].second, 6);
}

TEST_F(RoutineTest, StoppedAndHiddenRoutinesDoNotResume) {
  engine.Step();
  const RoutineId id = waiter.StartRoutine(waiter.WaitOneSecond());
  EXPECT_TRUE(waiter.IsRoutineRunning(id));
  waiter.StopRoutine(id);
  EXPECT_FALSE(waiter.IsRoutineRunning(id));
  waiter.StartRoutine(waiter.WaitOneSecond());
  // Hiding the object ends its routines, and showing it again does not bring them back.
  waiter.sceneObject().SetActive(false);
  waiter.sceneObject().SetActive(true);
  engine.RunFrames(40);
  EXPECT_EQ(waiter.marks.size(), 2u);  // the two "begin" marks only
}

TEST_F(RoutineTest, AThrowingRoutineIsLoggedAndDropped) {
  LogCapture log;
  engine.Step();
  const RoutineId id = waiter.StartRoutine(waiter.Throws());
  // The throw happens on resuming, inside the frame loop, and must not escape from RunFrames.
  engine.RunFrames(3);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "boom"));
  EXPECT_FALSE(waiter.IsRoutineRunning(id));
}

TEST(ClockTest, FixedStepTimeIsFrameOverFps) {
  Clock clock(ClockMode::FixedStep, 30);
  // The first tick gives frame 0, so 301 ticks reach frame 300, and 300 / 30 is 10 seconds.
  for (int i = 0; i < 301; ++i) clock.Tick();
  EXPECT_EQ(clock.frameCount(), 300);
  EXPECT_DOUBLE_EQ(clock.time(), 10.0);
  EXPECT_DOUBLE_EQ(clock.deltaTime(), 1.0 / 30);
}

}  // namespace
}  // namespace facereel::engine
