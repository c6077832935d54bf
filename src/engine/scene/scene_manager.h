#pragma once
// Scenes are C++ functions that build their objects. Loading a scene by name happens at the start of
// the next frame: the running scene's objects are destroyed, then the new scene is built and woken.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace facereel::engine {

class World;

class SceneManager {
 public:
  using Builder = std::function<void(World&)>;

  void Register(const std::string& name, Builder builder);
  bool HasScene(const std::string& name) const { return builders_.count(name) > 0; }
  // Asks for the scene to be loaded at the start of the next frame. An unknown name is logged as an
  // error and ignored.
  void LoadScene(const std::string& name);
  const std::string& activeScene() const { return active_; }
  // Called with every scene right after its builder, before its objects wake: a window can add its
  // own objects (controls, overlays) to the scenes it shows.
  void SetSceneBuiltListener(std::function<void(const std::string&, World&)> listener) {
    builtListener_ = std::move(listener);
  }

  // Frame start: builds the requested scene into the world. Returns true when a scene was loaded.
  bool ApplyPending(World& world);

 private:
  std::map<std::string, Builder> builders_;
  std::optional<std::string> pending_;
  std::string active_;
  std::function<void(const std::string&, World&)> builtListener_;
};

}  // namespace facereel::engine
