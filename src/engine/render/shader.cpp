#include "engine/render/shader.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "engine/core/errors.h"

namespace facereel::engine {
namespace {

// Function-local statics so that registrations made from other static initialisers find the tables
// already built, whatever the order of initialisation across translation units.
struct ShaderRegistry {
  std::mutex mutex;
  std::map<std::string, ShaderPtr, std::less<>> byName;
};

ShaderRegistry& Registry() {
  static ShaderRegistry registry;
  return registry;
}

struct PropertyIds {
  std::mutex mutex;
  std::unordered_map<std::string, int> byName;
};

PropertyIds& Ids() {
  static PropertyIds ids;
  return ids;
}

}  // namespace

std::shared_ptr<const Shader> Shader::Find(const std::string& name) {
  auto& registry = Registry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.byName.find(name);
  return it == registry.byName.end() ? nullptr : it->second;
}

void Shader::Register(std::shared_ptr<const Shader> shader) {
  if (!shader) throw ArgumentNullException("shader");
  auto& registry = Registry();
  std::lock_guard lock(registry.mutex);
  registry.byName[shader->name()] = std::move(shader);
}

int Shader::PropertyToID(const std::string& name) {
  auto& ids = Ids();
  std::lock_guard lock(ids.mutex);
  // Ids start at 1 and are handed out in order of first use; they stay fixed for the process.
  auto [it, inserted] = ids.byName.try_emplace(name, static_cast<int>(ids.byName.size()) + 1);
  return it->second;
}

}  // namespace facereel::engine
