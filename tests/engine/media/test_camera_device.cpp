// Capture devices through the camera module, which the program loads only when a device is opened.
// This machine has no camera: what is checked is that the module loads (from the build tree, as this
// test program runs elsewhere) and reports the missing device, and how a library that is no camera
// module is reported.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "engine/core/shared_library.h"
#include "engine/media/camera_module.h"
#include "engine/media/web_cam.h"
#include "support/fixtures.h"

namespace facereel::engine {
namespace {

std::string OpenFailure(int index) {
  try {
    OpenWebCamDevice(index);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "opened";
}

TEST(CameraDevice, AMissingDeviceIsReportedByTheModuleWithItsName) {
  // Nothing after the device's name: no problem with the module itself.
  EXPECT_EQ(OpenFailure(97), "the camera /dev/video97 cannot be opened");
  EXPECT_EQ(OpenFailure(98), "the camera /dev/video98 cannot be opened");  // and again, loaded once more
}

TEST(CameraDevice, LibrariesThatAreNoModuleAreReportedWithTheLoadersMessage) {
  const auto dir = testing::ScratchDir("camera-module");
  std::ofstream(dir / "text.so") << "not a library";
  std::string problem;
  EXPECT_FALSE(SharedLibrary::Open(dir / "text.so", problem));
  EXPECT_NE(problem.find("text.so"), std::string::npos) << problem;
  EXPECT_FALSE(SharedLibrary::Open(dir / "missing.so", problem));
  EXPECT_NE(problem.find("missing.so"), std::string::npos) << problem;

  // A real library without the camera's entry point.
  auto libc = SharedLibrary::Open("libc.so.6", problem);
  ASSERT_TRUE(libc) << problem;
  EXPECT_EQ(libc->Symbol<OpenCameraDeviceFunction>(kCameraModuleEntry), nullptr);
  EXPECT_NE(libc->Symbol<int(const char*)>("puts"), nullptr);
}

}  // namespace
}  // namespace facereel::engine
