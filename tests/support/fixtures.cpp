#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace facereel::testing {
namespace fs = std::filesystem;

namespace {
fs::path RequireFile(const fs::path& path, const std::string& what) {
  if (!fs::exists(path))
    throw std::runtime_error(what + " is missing at " + path.string() + " (run scripts/setup)");
  return path;
}
}  // namespace

fs::path AssetDir() {
  if (const char* env = std::getenv("FACEREEL_ASSETS"); env && *env) return env;
  return FACEREEL_DEFAULT_ASSET_DIR;
}

fs::path CascadePath() {
  return RequireFile(AssetDir() / "models" / "haarcascade_frontalface_alt.xml", "the Haar cascade");
}

fs::path ShapePredictorPath() {
  return RequireFile(AssetDir() / "models" / "sp_human_face_68.dat", "the shape predictor");
}

fs::path FacePhoto(const std::string& name) {
  return RequireFile(fs::path("/usr/share/doc/libdlib19.1/examples/faces") / name, "the face photo " + name);
}

fs::path ScratchDir(const std::string& name) {
  fs::path dir = fs::path(FACEREEL_TEST_BINARY_DIR) / "scratch" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

cv::Mat LoadRgb(const fs::path& path) {
  cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
  if (bgr.empty()) throw std::runtime_error("cannot read the image " + path.string());
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

}  // namespace facereel::testing
