/*
 * Checks the on-disk store of faces found in a photo, by writing entries and reading them back. A
 * key is built from the photo's pixels and a text describing the search; Keep stores faces under
 * it and Find returns them or nothing. The first test varies the key against one kept entry, the
 * second keeps the key and overwrites the entry's file.
 */
#include "compositor/photo_face_cache.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;

// Floats are compared with no tolerance, so a value rounded on its way through the file counts as
// different.
bool Same(const PhotoFaces& a, const PhotoFaces& b) {
  if (a.smallestFaceSearched != b.smallestFaceSearched || a.faces.size() != b.faces.size()) return false;
  for (size_t i = 0; i < a.faces.size(); ++i) {
    const engine::Rect &x = a.faces[i], &y = b.faces[i];
    if (x.x != y.x || x.y != y.y || x.width != y.width || x.height != y.height) return false;
  }
  return true;
}

// Removing the directory itself clears entries left by an earlier run, which would otherwise break
// the "nothing kept yet" check.
fs::path FreshDir(const std::string& name) {
  const fs::path dir = testing::ScratchDir(name);
  fs::remove_all(dir);
  return dir;
}

// Faces kept for a photo come back exactly, floats to the bit, and only for the same pixels searched
// the same way.
TEST(PhotoFaceCache, GivesBackExactlyWhatWasKeptForTheSamePixelsAndSearchOnly) {
  const PhotoFaceCache cache(FreshDir("photo_face_cache"));
  cv::Mat photo(40, 30, CV_8UC4, cv::Scalar(10, 20, 30, 255));
  // Values such as 448.1f and 16.333334f have no exact binary form, so they come back equal only
  // if enough digits are written.
  const PhotoFaces faces{{{53.25f, 252.0f, 448.1f, 448.1f}, {1e-3f, 7.0f, 16.333334f, 0.1f}}, 84};
  const std::string key = PhotoFaceCache::KeyOf(photo, "haar cascade.xml 1 2 wanted 2");
  EXPECT_FALSE(cache.Find(key)) << "nothing kept yet";
  cache.Keep(key, faces);
  const std::optional<PhotoFaces> found = cache.Find(key);
  ASSERT_TRUE(found);
  EXPECT_TRUE(Same(*found, faces));

  cv::Mat onePixel = photo.clone();
  onePixel.at<cv::Vec4b>(39, 29)[2] = 31;
  // Rows 1 to 40 of a 42-row image: same size and pixels as the photo, but the data starts one row
  // into a larger buffer.
  const cv::Mat roi = cv::Mat(cv::Mat(42, 30, CV_8UC4, cv::Scalar(10, 20, 30, 255)), cv::Rect(0, 1, 30, 40));
  const struct {
    const char* what;
    std::string key;
    bool found;
  } keys[] = {
      {"one pixel changed", PhotoFaceCache::KeyOf(onePixel, "haar cascade.xml 1 2 wanted 2"), false},
      {"another search", PhotoFaceCache::KeyOf(photo, "haar cascade.xml 1 3 wanted 2"), false},
      {"another size", PhotoFaceCache::KeyOf(photo.rowRange(0, 39), "haar cascade.xml 1 2 wanted 2"), false},
      {"the same pixels in an ROI", PhotoFaceCache::KeyOf(roi, "haar cascade.xml 1 2 wanted 2"), true},
  };
  for (const auto& k : keys) EXPECT_EQ(static_cast<bool>(cache.Find(k.key)), k.found) << k.what;
  EXPECT_FALSE(PhotoFaceCache({}).Find(key)) << "no folder, nothing kept";
}

// An entry cut short, or another photo's entry under the same file name, is not taken for this one.
TEST(PhotoFaceCache, AnEntryThatCannotBeReadWholeIsNotFound) {
  const fs::path dir = FreshDir("photo_face_cache_bad");
  const PhotoFaceCache cache(dir);
  const cv::Mat photo(8, 8, CV_8UC3, cv::Scalar::all(7));
  const std::string key = PhotoFaceCache::KeyOf(photo, "hog wanted 1");
  cache.Keep(key, PhotoFaces{{{1, 2, 3, 4}}, 80});
  ASSERT_TRUE(cache.Find(key));
  fs::path file;
  // The directory started out empty and one entry was kept, so the loop ends on that entry's file.
  for (const auto& entry : fs::directory_iterator(dir)) file = entry.path();
  std::ifstream in(file);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string cuts[] = {whole.substr(0, whole.size() - 5), whole.substr(0, whole.find("end")),
                              "facereel photo faces 1\nanother key\n80 1\n1 2 3 4\nend\n", "garbage"};
  for (const std::string& cut : cuts) {
    // The temporary stream closes at the end of this statement, so the text is on disk before Find
    // reads it.
    std::ofstream(file, std::ios::trunc) << cut;
    EXPECT_FALSE(cache.Find(key)) << cut;
  }
}

}  // namespace
}  // namespace facereel
