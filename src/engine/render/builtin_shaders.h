#pragma once
// The shaders the engine itself provides, registered by name.

namespace facereel::engine {

// Ensures Shader::Find("Unlit/Texture") gives the built-in unlit shader. Safe to call any number of
// times and from any thread; later calls do nothing.
void RegisterBuiltinShaders();

}  // namespace facereel::engine
