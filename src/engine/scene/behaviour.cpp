/*
 * Keeps a behaviour's enable state, its running routines and its message handlers. StartRoutine
 * runs a routine to its first wait and stores it, and ResumeRoutines continues those that are
 * ready. Stopping marks a routine, and EraseStopped removes marked ones once no resume is in
 * progress, so routines may start or stop others, or themselves, from inside. A std::exception
 * from a routine ends that routine alone, while one from OnEnable, OnDisable or a message handler
 * reaches the caller.
 */
#include "engine/scene/behaviour.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/scene/scene_object.h"
#include "engine/scene/world.h"

namespace facereel::engine {
namespace {
// Starts at 1 because StartRoutine returns 0 for a routine that is not running; the counter is
// shared by all behaviours.
RoutineId nextRoutineId = 1;
}  // namespace

Behaviour::~Behaviour() = default;

void Behaviour::set_enabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!awoken_ || destroyed_ || !sceneObject().activeInHierarchy()) return;
  if (enabled && !enabledCalled_) {
    // Set before the callback, so an OnEnable that disables its own behaviour still gets the
    // matching OnDisable.
    enabledCalled_ = true;
    OnEnable();
  } else if (!enabled && enabledCalled_) {
    enabledCalled_ = false;
    OnDisable();
  }
}

bool Behaviour::isActiveAndEnabled() const {
  return enabled_ && !destroyed_ && sceneObject().activeInHierarchy();
}

RoutineId Behaviour::StartRoutine(Routine routine) {
  if (!routine.valid()) return 0;
  if (!sceneObject().activeInHierarchy()) {
    Log::Error("Routine couldn't be started because the object '" + sceneObject().name() + "' is inactive!");
    return 0;
  }
  auto running = std::make_unique<RunningRoutine>(RunningRoutine{nextRoutineId++, std::move(routine)});
  const RoutineId id = running->id;
  RunningRoutine* raw = running.get();
  routines_.push_back(std::move(running));
  // A count, not a flag: when a nested start finishes it drops from 2 to 1, and the outer routine
  // is still protected from erasure.
  ++resuming_;
  try {
    raw->routine.resume();
  } catch (const std::exception& e) {
    Log::Error(e.what());
    ReportSessionEvent(SessionEventKind::CallbackFailed, e.what());
    raw->stopped = true;
  }
  --resuming_;
  if (raw->routine.done()) raw->stopped = true;
  // Read now, since EraseStopped may free what raw points to.
  const bool alive = !raw->stopped;
  EraseStopped();
  return alive ? id : 0;
}

void Behaviour::StopRoutine(RoutineId id) {
  for (auto& r : routines_)
    if (r->id == id) r->stopped = true;
  EraseStopped();
}

void Behaviour::StopAllRoutines() {
  for (auto& r : routines_) r->stopped = true;
  EraseStopped();
}

void Behaviour::EraseStopped() {
  // Erasing here would destroy the frame of a routine that is still executing.
  if (resuming_ > 0) return;
  std::erase_if(routines_, [](const auto& r) { return r->stopped; });
}

bool Behaviour::IsRoutineRunning(RoutineId id) const {
  return std::any_of(routines_.begin(), routines_.end(),
                     [id](const auto& r) { return r->id == id && !r->stopped; });
}

void Behaviour::ResumeRoutines(double now, long long frame) {
  // Only routines that exist when the pass begins run in it; one started meanwhile waits a frame.
  std::vector<RunningRoutine*> due;
  for (auto& r : routines_)
    if (!r->stopped && r->routine.ready(now, frame)) due.push_back(r.get());
  // Also keeps the pointers in due valid when a routine stops another one during the pass.
  ++resuming_;
  for (RunningRoutine* r : due) {
    // Checked again for each routine, as an earlier one may have stopped it or hidden the object;
    // one skipped for a hidden object is kept.
    if (r->stopped || destroyed_ || !sceneObject().activeInHierarchy()) continue;
    try {
      r->routine.resume();
      if (r->routine.done()) r->stopped = true;
    } catch (const std::exception& e) {
      Log::Error(e.what());
      ReportSessionEvent(SessionEventKind::CallbackFailed, e.what());
      r->stopped = true;
    }
  }
  --resuming_;
  EraseStopped();
}

void Behaviour::RegisterMessage(const std::string& method, std::function<void(const std::string&)> handler) {
  // Registering a method again replaces its handler.
  messages_[method] = std::move(handler);
}

void Behaviour::ReceiveMessage(const std::string& method, const std::string& argument) {
  auto it = messages_.find(method);
  if (it != messages_.end()) it->second(argument);
}

}  // namespace facereel::engine
