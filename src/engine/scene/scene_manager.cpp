/*
 * Keeps builders by name and a single pending request, so the last LoadScene before ApplyPending
 * wins.
 */
#include "engine/scene/scene_manager.h"

#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/scene/world.h"

namespace facereel::engine {

void SceneManager::Register(const std::string& name, Builder builder) {
  builders_[name] = std::move(builder);
}

void SceneManager::LoadScene(const std::string& name) {
  if (!HasScene(name)) {
    Log::Error("Scene '" + name + "' couldn't be loaded because it has not been added to the build settings");
    ReportSessionEvent(SessionEventKind::SceneMissing, name);
    return;
  }
  pending_ = name;
}

bool SceneManager::ApplyPending(World& world) {
  if (!pending_) return false;
  const std::string name = *pending_;
  // Cleared before any callback runs, so a LoadScene made while the old scene is destroyed or the
  // new one wakes stays pending for the next call.
  pending_.reset();
  world.Clear();
  active_ = name;
  world.BeginBuild();
  builders_.at(name)(world);
  if (builtListener_) builtListener_(name, world);
  world.EndBuild();
  return true;
}

}  // namespace facereel::engine
