#pragma once
// A behaviour is a component with engine callbacks, in this order over its life:
//   Awake (once, when its object is first active), OnEnable (each time it becomes active and enabled),
//   Start (once, before its first Update), Update (every frame), OnGUI (every frame, overlay pass),
//   OnDisable (each time it stops being active and enabled), OnDestroy (once).
// Behaviours also run timed routines and answer host messages by method name.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/component.h"
#include "engine/scene/routine.h"

namespace facereel::engine {

using RoutineId = long long;

class Behaviour : public Component {
 public:
  Behaviour() = default;
  // Copies the settings of a behaviour (its enabled flag), never its running state.
  Behaviour(const Behaviour& other) : Component(other), enabled_(other.enabled_) {}
  ~Behaviour() override;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnGUI() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // Lower runs first within each callback pass; equal orders keep creation order.
  virtual int executionOrder() const { return 0; }

  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);
  bool isActiveAndEnabled() const;

  // Runs the routine up to its first wait and keeps it until it ends, is stopped, or the behaviour's
  // object is hidden or destroyed. Returns 0 when the routine ended at once.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();
  bool IsRoutineRunning(RoutineId id) const;

  // Host messages: the engine delivers (object name, method, text) to the handler registered here.
  void RegisterMessage(const std::string& method, std::function<void(const std::string&)> handler);
  bool HandlesMessage(const std::string& method) const { return messages_.count(method) > 0; }
  const std::map<std::string, std::function<void(const std::string&)>>& messages() const { return messages_; }
  void ReceiveMessage(const std::string& method, const std::string& argument);

 private:
  friend class World;
  // Resumes the routines whose waits have come; a routine that throws is logged and dropped.
  void ResumeRoutines(double now, long long frame);

  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable delivered and OnDisable not yet
  bool destroyed_ = false;
  struct RunningRoutine {
    RoutineId id;
    Routine routine;
    bool stopped = false;
  };
  void EraseStopped();
  // Routines live behind pointers so a routine that starts or stops others while it runs keeps its
  // own frame; stopped routines are only marked while any routine of this behaviour is running.
  std::vector<std::unique_ptr<RunningRoutine>> routines_;
  int resuming_ = 0;
  std::map<std::string, std::function<void(const std::string&)>> messages_;
};

}  // namespace facereel::engine
