/*
 * Turns each co_await into a wait record in the promise, which ready() tests and resume() clears
 * before running on to the next wait. Each wait suspends, even one of zero seconds.
 */
#include "engine/scene/routine.h"

#include "engine/scene/engine.h"

namespace facereel::engine {
namespace {
// Clock values are sums of frame steps; a small slack keeps "1 second" from missing by a rounding.
constexpr double kTimeSlack = 1e-9;
}  // namespace

std::suspend_always Routine::promise_type::await_transform(WaitSeconds w) {
  wait.until = RoutineWait::ResumeAt{Engine::Current().clock().time() + w.seconds};
  return {};
}

std::suspend_always Routine::promise_type::await_transform(NextFrame) {
  wait.until = RoutineWait::AfterFrame{Engine::Current().clock().frameCount()};
  return {};
}

std::suspend_always Routine::promise_type::await_transform(const WaitUntil& w) {
  wait.until = w.condition;
  return {};
}

bool Routine::ready(double now, long long frame) const {
  if (done()) return false;
  const auto& until = handle_.promise().wait.until;
  if (auto* at = std::get_if<RoutineWait::ResumeAt>(&until)) return now + kTimeSlack >= at->time;
  // A routine that began waiting in frame 7 is not ready until frame 8, however often it is asked
  // within frame 7.
  if (auto* after = std::get_if<RoutineWait::AfterFrame>(&until)) return frame > after->frame;
  // An empty condition counts as met, since calling an empty std::function would throw.
  if (auto* cond = std::get_if<std::function<bool()>>(&until)) return !*cond || (*cond)();
  return true;
}

void Routine::resume() {
  if (done()) return;
  handle_.promise().wait.until = std::monostate{};
  handle_.resume();
  // The exchange empties the stored error, so it is thrown once.
  if (auto error = std::exchange(handle_.promise().error, nullptr)) std::rethrow_exception(error);
}

}  // namespace facereel::engine
