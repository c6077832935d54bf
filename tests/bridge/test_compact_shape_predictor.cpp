/*
 * Holds CompactShapePredictor to the points dlib's own shape_predictor gives, and follows the
 * cached copy it keeps of a model file. The models are the 68-point one and small random ones
 * written by WriteModel; ExpectSameFits runs both predictors over the same boxes in colour and
 * grey and allows no difference. Most tests rest on the order of calls to Load: the first on a
 * source parses it and leaves a copy in the cache folder, the next reads that copy, and fromCache
 * tells which happened. The tests work in scratch folders of their own, so a copy left by one does
 * not reach another.
 */
#include "bridge/compact_shape_predictor.h"

#include <dlib/image_processing.h>
#include <dlib/rand.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "support/fixtures.h"
#include "support/photo_landmarks.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;
using Model = CompactShapePredictor;

// A small predictor of random make: a few parts, levels of full trees of depth 3, feature pixels
// also outside the face box, so that fits read pixels off the image's edge too.
dlib::shape_predictor MakeSmallPredictor(unsigned seed) {
  // The same seed gives the same model, and the tests use different seeds where they need models
  // that differ.
  dlib::rand rnd(seed);
  // The shape vectors hold an x and a y for each part, so 5 parts make 10 values.
  const long parts = 5;
  dlib::matrix<float, 0, 1> initial(parts * 2);
  for (long i = 0; i < initial.size(); ++i) initial(i) = rnd.get_random_float();
  std::vector<std::vector<dlib::impl::regression_tree>> forests(3);
  std::vector<std::vector<dlib::vector<float, 2>>> pixels(3);
  for (size_t level = 0; level < forests.size(); ++level) {
    // Coordinates are relative to the face box, where 0 to 1 is inside. A random value from 0 to 1
    // becomes -0.2 to 1.2, up to a fifth of the box beyond its edges.
    for (int p = 0; p < 20; ++p)
      pixels[level].emplace_back(rnd.get_random_float() * 1.4f - 0.2f, rnd.get_random_float() * 1.4f - 0.2f);
    for (int t = 0; t < 6; ++t) {
      dlib::impl::regression_tree tree;
      // A full tree of depth 3 has 1 + 2 + 4 = 7 splits and 2 * 2 * 2 = 8 leaves. The modulo keeps
      // both pixel indices of a split within the 20 feature pixels of its level, and the threshold
      // lies between -60 and 60 grey levels.
      for (int s = 0; s < 7; ++s)
        tree.splits.push_back({rnd.get_random_32bit_number() % 20, rnd.get_random_32bit_number() % 20,
                               rnd.get_random_float() * 120 - 60});
      for (int leaf = 0; leaf < 8; ++leaf) {
        dlib::matrix<float, 0, 1> v(parts * 2);
        // Corrections stay within 0.05 of the box size, so the 3 * 6 = 18 trees together move a
        // coordinate by 0.9 at most.
        for (long i = 0; i < v.size(); ++i) v(i) = rnd.get_random_float() * 0.1f - 0.05f;
        tree.leaf_values.push_back(v);
      }
      forests[level].push_back(tree);
    }
  }
  return dlib::shape_predictor(initial, forests, pixels);
}

fs::path WriteModel(const dlib::shape_predictor& sp, const fs::path& file) {
  // Truncating lets a test write another model under the same name. The stream closes as the
  // function returns, so the caller finds a complete file.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  dlib::serialize(sp, out);
  return file;
}

// Both image kinds the detector hands over, over the same pixels.
struct Images {
  // The views point into these images and own nothing, so Images must outlive them. They carry no
  // row stride, so the rows have to lie in memory without gaps.
  cv::Mat rgb, grey;
  detail::RgbImage rgbView() const { return {rgb.data, rgb.rows, rgb.cols}; }
  detail::GreyImage greyView() const { return {grey.data, grey.rows, grey.cols}; }
};

Images ImagesOf(const std::string& photo) {
  Images images{testing::LoadRgb(testing::FacePhoto(photo)), {}};
  // The grey image is derived from the colour one, so a box means the same place in both.
  cv::cvtColor(images.rgb, images.grey, cv::COLOR_RGB2GRAY);
  return images;
}

std::vector<dlib::point> DlibFit(const dlib::shape_predictor& sp, const Images& images, bool grey,
                                 const dlib::rectangle& box) {
  const dlib::full_object_detection d = grey ? sp(images.greyView(), box) : sp(images.rgbView(), box);
  std::vector<dlib::point> parts;
  for (unsigned long i = 0; i < d.num_parts(); ++i) parts.push_back(d.part(i));
  return parts;
}

std::vector<dlib::point> CompactFit(const Model& m, const Images& images, bool grey,
                                    const dlib::rectangle& box) {
  std::vector<dlib::point> parts;
  if (grey)
    m.Fit(images.greyView(), box, parts);
  else
    m.Fit(images.rgbView(), box, parts);
  return parts;
}

// Boxes on the face, beside it, reaching off the image, and tiny.
std::vector<dlib::rectangle> BoxesAround(const dlib::rectangle& face, const cv::Mat& image) {
  // In turn: the face, the face moved right by a seventh and up by a ninth, the face grown on all
  // sides, a box past the top left corner, one past the bottom right corner, and one of 4 by 4
  // pixels, as dlib rectangles include their last row and column.
  return {face,
          dlib::translate_rect(face, face.width() / 7, -face.height() / 9),
          dlib::grow_rect(face, face.width() / 5),
          dlib::rectangle(-40, -30, face.width() - 40, face.height() - 30),
          dlib::rectangle(image.cols - 60, image.rows - 50, image.cols + 60, image.rows + 70),
          dlib::rectangle(10, 10, 13, 13)};
}

// dlib::point has whole-number coordinates, so the lists are compared for equality with no
// tolerance, in number of points as well as position.
void ExpectSameFits(const dlib::shape_predictor& sp, const Model& m, const Images& images,
                    const std::vector<dlib::rectangle>& boxes) {
  for (bool grey : {false, true})
    for (const dlib::rectangle& box : boxes)
      EXPECT_EQ(CompactFit(m, images, grey, box), DlibFit(sp, images, grey, box)) << box << " grey " << grey;
}

TEST(CompactShapePredictor, FitsTheSamePointsAsDlibBitForBit) {
  // The shipped 68-point model on real faces, read through the suite's cache folder, parsed afresh
  // and read back from a fresh copy.
  dlib::shape_predictor sp;
  dlib::deserialize(testing::ShapePredictorPath().string()) >> sp;
  const fs::path dir = testing::ScratchDir("compact_fits");
  // The order matters: this call parses the model and writes the copy that the next one reads. The
  // assertions below make sure that both ways of loading are really compared.
  auto parsed = Model::Load(testing::ShapePredictorPath(), dir);
  auto cached = Model::Load(testing::ShapePredictorPath(), dir);
  ASSERT_FALSE(parsed->fromCache());
  ASSERT_TRUE(cached->fromCache());
  ASSERT_EQ(cached->num_parts(), 68u);
  for (const char* photo : {"2008_001322.jpg", "2009_004587.jpg"}) {
    const Images images = ImagesOf(photo);
    const std::vector<dlib::rectangle> faces = testing::DlibFaces(images.rgb);
    ASSERT_FALSE(faces.empty()) << photo;
    for (const auto* m : {parsed.get(), cached.get()})
      ExpectSameFits(sp, *m, images, BoxesAround(faces[0], images.rgb));
  }
  // A model of another make: parts, depth and level sizes are the file's, not fixed.
  const dlib::shape_predictor small = MakeSmallPredictor(7);
  const fs::path source = WriteModel(small, dir / "small.dat");
  // Called for the copy it leaves behind; the model itself is dropped.
  Model::Load(source, dir);
  auto smallCached = Model::Load(source, dir);
  ASSERT_TRUE(smallCached->fromCache());
  ASSERT_EQ(smallCached->num_parts(), 5u);
  const Images images = ImagesOf("2008_001322.jpg");
  // A random model knows nothing of faces, so a fixed box will do in place of a detected one.
  ExpectSameFits(small, *smallCached, images, BoxesAround(dlib::rectangle(100, 80, 260, 240), images.rgb));
}

TEST(CompactShapePredictor, CopyIsMadeOnFirstUseAndRemadeWhenTheSourceChanges) {
  const fs::path dir = testing::ScratchDir("compact_stale");
  const fs::path source = WriteModel(MakeSmallPredictor(1), dir / "model.dat");
  // Nothing in this test creates these two folder levels, so Load has to make them before it can
  // store the copy.
  const fs::path cacheDir = dir / "cache" / "facereel";
  EXPECT_FALSE(Model::Load(source, cacheDir)->fromCache());
  EXPECT_TRUE(fs::exists(Model::CacheFileFor(source, cacheDir)));
  EXPECT_TRUE(Model::Load(source, cacheDir)->fromCache());

  // Another model under the same name, stamped with another time: the old copy must not be used.
  const dlib::shape_predictor replacement = MakeSmallPredictor(2);
  WriteModel(replacement, source);
  // Moved by 5 seconds so that the change shows even where two quick writes would get the same
  // time stamp.
  fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
  auto remade = Model::Load(source, cacheDir);
  EXPECT_FALSE(remade->fromCache());
  const Images images = ImagesOf("2009_004587.jpg");
  // This Load reads the remade copy, so the fits show that the new model was stored and not just
  // parsed.
  ExpectSameFits(replacement, *Model::Load(source, cacheDir), images, {dlib::rectangle(50, 40, 250, 240)});
  EXPECT_TRUE(Model::Load(source, cacheDir)->fromCache());
  // Only the one copy is left: no partial files beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator()), 1);
}

// Each kind of damage must lead to a fresh parse with correct fits, and leave a good copy for the
// load after it.
TEST(CompactShapePredictor, ABrokenCopyIsIgnoredAndReplaced) {
  const fs::path dir = testing::ScratchDir("compact_broken");
  const dlib::shape_predictor sp = MakeSmallPredictor(3);
  const fs::path source = WriteModel(sp, dir / "model.dat");
  const fs::path copy = Model::CacheFileFor(source, dir);
  const Images images = ImagesOf("2009_004587.jpg");
  struct Case {
    const char* name;
    void (*spoil)(const fs::path&);
  };
  const Case cases[] = {
      {"empty", [](const fs::path& f) { std::ofstream(f, std::ios::trunc); }},
      {"cut short", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }},
      {"foreign",
       [](const fs::path& f) {
         // Opening for both input and output keeps the rest of the file, so just its first four
         // bytes change.
         std::fstream(f, std::ios::in | std::ios::out | std::ios::binary) << "PK\3\4";
       }},
      {"tables overwritten",
       [](const fs::path& f) {
         // Everything after the header: indices far beyond the arrays they index.
         std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(128);
         const std::string junk(600, '\xff');
         out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
  };
  for (const Case& c : cases) {
    // Makes sure that a sound copy is in place before it is spoiled, whatever the previous case
    // left.
    Model::Load(source, dir);
    ASSERT_TRUE(fs::exists(copy));
    c.spoil(copy);
    auto model = Model::Load(source, dir);
    EXPECT_FALSE(model->fromCache()) << c.name;
    ExpectSameFits(sp, *model, images, {dlib::rectangle(60, 50, 200, 190)});
    EXPECT_TRUE(Model::Load(source, dir)->fromCache()) << c.name;
  }
}

TEST(CompactShapePredictor, WithoutAWritableCacheFolderTheModelStaysInMemory) {
  const fs::path dir = testing::ScratchDir("compact_unwritable");
  const dlib::shape_predictor sp = MakeSmallPredictor(4);
  const fs::path source = WriteModel(sp, dir / "model.dat");
  // Creates an empty regular file. No folder can be made beneath a file, whatever the user's
  // permissions, so the second cache path below cannot be created.
  std::ofstream(dir / "a-file");
  const Images images = ImagesOf("2009_004587.jpg");
  for (const fs::path& cacheDir : {fs::path(), dir / "a-file" / "cache"}) {
    // The second run would come from the cache if the first had managed to store a copy anywhere.
    for (int run = 0; run < 2; ++run) {
      auto model = Model::Load(source, cacheDir);
      EXPECT_FALSE(model->fromCache()) << cacheDir;
      ExpectSameFits(sp, *model, images, {dlib::rectangle(60, 50, 200, 190)});
    }
  }
  // A cache that cannot be written is tolerated, but a missing source is an error even with a
  // usable cache folder.
  EXPECT_THROW(Model::Load(dir / "absent.dat", dir), std::runtime_error);
}

// Sets an environment variable (or removes it, for nullopt) for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string, because the pointer from getenv may go stale once the
  // variable is changed. The name is kept as a bare pointer and must outlive the object, as the
  // literals used here do.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that was unset before is removed again, not left as an empty string.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  // A copy would restore the variable a second time, at the end of another scope.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A relative or empty XDG_CACHE_HOME counts as unset and gives way to .cache under HOME. With
// neither variable set the result is an empty path, which Load takes as having no cache.
TEST(CompactShapePredictor, CacheFolderIsXdgCacheHomeElseHomesCache) {
  struct Case {
    std::optional<std::string> xdg, home;
    fs::path expected;
  };
  const Case cases[] = {
      {"/xdg", "/home/u", "/xdg/facereel"},       {"relative/xdg", "/home/u", "/home/u/.cache/facereel"},
      {"", "/home/u", "/home/u/.cache/facereel"}, {std::nullopt, "/home/u", "/home/u/.cache/facereel"},
      {std::nullopt, std::nullopt, fs::path()},
  };
  for (const Case& c : cases) {
    // Both variables are restored at the end of each round, so no case sees the values of the one
    // before.
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(Model::DefaultCacheDir(), c.expected) << c.xdg.value_or("(unset)");
  }
}

}  // namespace
}  // namespace facereel
