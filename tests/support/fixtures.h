#pragma once
// Test fixtures made from real data at test time: face photos from Debian's dlib examples, the model
// files, and short clips built from those photos.
#include <filesystem>
#include <opencv2/core.hpp>
#include <string>

#include "engine/render/texture.h"

namespace facereel::testing {

// Folder of the project's assets (FACEREEL_ASSETS, else the source tree's assets/).
std::filesystem::path AssetDir();
// Model files as linked by scripts/setup; the test fails loudly when one is missing.
std::filesystem::path CascadePath();
std::filesystem::path ShapePredictorPath();
std::filesystem::path BlazeFacePath();
// A face photo from Debian's libdlib19.1 examples/faces folder, by file name (e.g. "2008_001322.jpg").
std::filesystem::path FacePhoto(const std::string& name);
// A fresh, empty folder under the build tree, of this process alone; removed when the process ends.
std::filesystem::path ScratchDir(const std::string& name);

// An image file decoded as 8-bit RGB (R, G, B channel order); throws when it cannot be read.
cv::Mat LoadRgb(const std::filesystem::path& path);

// A w x h texture of `format` filled with random bytes from `seed`: the same texture for the same seed.
engine::TexturePtr RandomTexture(int w, int h, engine::TextureFormat format, unsigned seed);

}  // namespace facereel::testing
