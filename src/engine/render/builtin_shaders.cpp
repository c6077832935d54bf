/*
 * Registers the unlit texture shader once per process; concurrent first callers wait until that
 * registration has finished.
 */
#include "engine/render/builtin_shaders.h"

#include <memory>
#include <mutex>

#include "engine/render/unlit_texture_shader.h"

namespace facereel::engine {

void RegisterBuiltinShaders() {
  static std::once_flag once;
  std::call_once(once, [] { Shader::Register(std::make_shared<UnlitTextureShader>()); });
}

}  // namespace facereel::engine
