// Capture devices, through the camera module (engine/media/camera_module.h).
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/shared_library.h"
#include "engine/media/camera_module.h"
#include "engine/media/web_cam.h"

namespace facereel::engine {

namespace {

namespace fs = std::filesystem;

// Beside the program, where the build writes the module and `cmake --install` puts it; then the build
// tree's copy, for the test programs, which run from folders of their own.
std::vector<fs::path> ModuleCandidates() {
  std::vector<fs::path> candidates;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) candidates.push_back(program.parent_path() / kCameraModuleFile);
#ifdef FACEREEL_CAMERA_MODULE_DIR
  candidates.push_back(fs::path(FACEREEL_CAMERA_MODULE_DIR) / kCameraModuleFile);
#endif
  return candidates;
}

// A camera made by the module, which stays loaded for as long as the camera's code may run.
class ModuleWebCam final : public WebCam {
 public:
  ModuleWebCam(SharedLibrary module, std::unique_ptr<WebCam> camera)
      : module_(std::move(module)), camera_(std::move(camera)) {}
  const std::string& name() const override { return camera_->name(); }
  cv::Size frameSize() const override { return camera_->frameSize(); }
  bool Read(const Clock& clock, cv::Mat& bgr) override { return camera_->Read(clock, bgr); }

 private:
  SharedLibrary module_;  // declared first, so destroyed after the camera
  std::unique_ptr<WebCam> camera_;
};

}  // namespace

std::unique_ptr<WebCam> OpenWebCamDevice(int index) {
  std::string problems;
  for (const fs::path& candidate : ModuleCandidates()) {
    std::error_code error;
    if (!fs::exists(candidate, error)) continue;
    std::string problem;
    std::optional<SharedLibrary> module = SharedLibrary::Open(candidate, problem);
    auto* open = module ? module->Symbol<OpenCameraDeviceFunction>(kCameraModuleEntry) : nullptr;
    if (!open) {
      problems +=
          (problems.empty() ? "" : "; ") + (module ? candidate.string() + " is no camera module" : problem);
      continue;
    }
    std::unique_ptr<WebCam> camera;
    open(index, camera);
    return std::make_unique<ModuleWebCam>(std::move(*module), std::move(camera));
  }
  if (problems.empty()) problems = std::string(kCameraModuleFile) + " is not installed beside the program";
  throw std::runtime_error("the camera /dev/video" + std::to_string(index) +
                           " cannot be opened: " + problems);
}

}  // namespace facereel::engine
