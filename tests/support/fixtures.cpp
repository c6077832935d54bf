/*
 * Finds the real files that tests depend on, makes scratch folders and produces image and texture
 * data. The model and photo lookups check that their file exists, so a missing one is reported by
 * name and path before any library tries to open it.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("FACEREEL_ASSETS"); env && *env) return env;
  return FACEREEL_DEFAULT_ASSET_DIR;
}

fs::path CascadePath() {
  return RequireFile(AssetDir() / "models" / "haarcascade_frontalface_alt.xml", "the Haar cascade");
}

fs::path ShapePredictorPath() {
  return RequireFile(AssetDir() / "models" / "sp_human_face_68.dat", "the shape predictor");
}

fs::path BlazeFacePath() {
  return RequireFile(AssetDir() / "models" / "blazeface_short_range_128.onnx", "the BlazeFace model");
}

fs::path FacePhoto(const std::string& name) {
  return RequireFile(fs::path("/usr/share/doc/libdlib19.1/examples/faces") / name, "the face photo " + name);
}

fs::path ScratchDir(const std::string& name) {
  // Per process: the test runner runs each test in a process of its own, several at once, and two of
  // them may ask for the same folder. The process removes its folders when it ends.
  struct Made {
    std::vector<fs::path> dirs;
    // Runs when the process exits normally; the error_code overload keeps a folder that cannot be
    // removed from throwing out of the destructor.
    ~Made() {
      std::error_code ec;
      for (const auto& dir : dirs) fs::remove_all(dir, ec);
    }
  };
  static Made made;
  fs::path dir = fs::path(FACEREEL_TEST_BINARY_DIR) / "scratch" / (name + "-" + std::to_string(getpid()));
  // Clears what an earlier process with the same id left. A second call with the same name in one
  // process also empties the folder, so files from the first call are lost.
  fs::remove_all(dir);
  fs::create_directories(dir);
  made.dirs.push_back(dir);
  return dir;
}

cv::Mat LoadRgb(const fs::path& path) {
  cv::Mat bgr = cv::imread(path.string(), cv::IMREAD_COLOR);
  if (bgr.empty()) throw std::runtime_error("cannot read the image " + path.string());
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

engine::TexturePtr RandomTexture(int w, int h, engine::TextureFormat format, unsigned seed) {
  auto t = std::make_shared<engine::Texture>(w, h, format);
  std::mt19937 rng(seed);
  // The standard fixes mt19937's sequence, so a seed gives the same bytes with every standard
  // library; the cast keeps the low 8 bits of each number.
  for (auto& b : t->rawData()) b = static_cast<uint8_t>(rng());
  return t;
}

}  // namespace facereel::testing
