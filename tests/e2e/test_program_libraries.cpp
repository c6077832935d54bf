// The shared libraries the program loads at its start, which take most of its start-up time: OpenCV's
// image codecs and video I/O, and the hundred libraries they bring (GDAL and its tree), are not among
// them. The camera module beside the program brings video I/O when a device is opened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace facereel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What the dynamic loader loads for the program, listed by the loader itself (as ldd has it).
std::string LoadedLibraries() {
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" FACEREEL_BINARY "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string listed;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) listed += buffer;
  return listed;
}

TEST(ProgramLibraries, OpenCvsCodecsAndVideoIoAreLeftToTheCameraModule) {
  const std::string listed = LoadedLibraries();
  EXPECT_THAT(listed, HasSubstr("libopencv_core"));  // the listing is the program's
  for (const char* library : {"libopencv_imgcodecs", "libopencv_videoio", "libgdal"})
    EXPECT_THAT(listed, Not(HasSubstr(library)));
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(FACEREEL_BINARY).parent_path() / "facereel-camera.so"));
}

}  // namespace
}  // namespace facereel
