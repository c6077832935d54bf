#pragma once
// A shared library loaded at run time (dlopen) for as long as the handle lives. Its code stays mapped
// after the handle closes: the libraries such a module brings start threads and register exit
// handlers that must not lose their code before the process ends.
//
//   std::string problem;
//   auto library = SharedLibrary::Open(path, problem);
//   auto* open = library ? library->Symbol<OpenFunction>("name") : nullptr;
#include <filesystem>
#include <optional>
#include <string>

namespace facereel::engine {

class SharedLibrary {
 public:
  // The loaded library; nothing, with the loader's message in `problem`, when it cannot be loaded.
  static std::optional<SharedLibrary> Open(const std::filesystem::path& path, std::string& problem);

  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The function the library exports under `name`; nullptr when it exports none.
  template <typename Function>
  Function* Symbol(const char* name) const {
    return reinterpret_cast<Function*>(Address(name));
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* Address(const char* name) const;

  void* handle_;
};

}  // namespace facereel::engine
