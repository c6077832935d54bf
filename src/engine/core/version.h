#pragma once
// The engine's own name and version, as the launcher menu shows them.
namespace facereel::engine {

inline constexpr const char* kEngineLabel = "facereel engine";
inline constexpr const char* kEngineVersion = "0.2.0";
// How the engine's code is built: the compiler that made it.
inline constexpr const char* kEngineBackend =
#if defined(__clang__)
    "clang " __clang_version__;
#elif defined(__GNUC__)
    "g++ " __VERSION__;
#else
    "C++";
#endif

}  // namespace facereel::engine
