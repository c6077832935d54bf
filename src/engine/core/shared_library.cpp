/*
 * Keeps one dlopen handle per object: Open loads, Address looks names up and the destructor
 * closes.
 */
#include "engine/core/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace facereel::engine {

std::optional<SharedLibrary> SharedLibrary::Open(const std::filesystem::path& path, std::string& problem) {
  // RTLD_NOW resolves every function at load, so a missing one fails here with a message rather
  // than at its first call.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* message = dlerror();
    problem = message ? message : "cannot be loaded";
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  // The old handle leaves with `other`, whose destructor closes it.
  std::swap(handle_, other.handle_);
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

void* SharedLibrary::Address(const char* name) const {
  return dlsym(handle_, name);
}

}  // namespace facereel::engine
