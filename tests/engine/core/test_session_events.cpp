// The engine's session event channel: listeners hear what is reported while they listen, and a
// callback that throws is reported as well as logged.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/session_events.h"
#include "engine/scene/behaviour.h"
#include "engine/scene/engine.h"
#include "engine/scene/routine.h"

namespace facereel::engine {
namespace {

class ThrowingRoutine final : public Cloneable<ThrowingRoutine, Behaviour> {
 public:
  void Start() override { StartRoutine(Fail()); }

 private:
  Routine Fail() {
    co_await NextFrame{};
    throw std::runtime_error("the routine gave up");
  }
};

TEST(SessionEvents, ListenersHearReportsUntilTheyStopAndThrowingCallbacksAreReported) {
  ReportSessionEvent(SessionEventKind::SessionStarted);  // no engine: nobody to tell, no harm
  Engine engine;
  std::vector<std::pair<SessionEventKind, std::string>> heard;
  const int token =
      engine.events().Listen([&](const SessionEvent& e) { heard.emplace_back(e.kind, e.detail); });
  ReportSessionEvent(SessionEventKind::VideoNotOpened, "a.mp4");
  engine.world().CreateObject("thrower")->AddComponent<ThrowingRoutine>();
  engine.RunFrames(3);
  engine.events().Unlisten(token);
  ReportSessionEvent(SessionEventKind::AudioLoaded);
  const decltype(heard) expected{{SessionEventKind::VideoNotOpened, "a.mp4"},
                                 {SessionEventKind::CallbackFailed, "the routine gave up"}};
  EXPECT_EQ(heard, expected);
}

}  // namespace
}  // namespace facereel::engine
