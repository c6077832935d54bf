/*
 * Stores the faces found in a photo under a key made from its pixels and a description of the
 * search, and checks when they may be read back. The first tests go through files in a scratch
 * folder, keeping an entry and then finding it by key, by near-identical keys and after the file
 * has been damaged. The last one feeds entry text straight to the reader to check the limits on
 * its values.
 */
#include "detection/photo_face_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;

// Compares the floats exactly and in order, without a tolerance, because a cached result has to
// stand in for a new search without moving a face.
bool Same(const PhotoFaces& a, const PhotoFaces& b) {
  if (a.smallestFaceSearched != b.smallestFaceSearched || a.faces.size() != b.faces.size()) return false;
  for (size_t i = 0; i < a.faces.size(); ++i) {
    const engine::Rect &x = a.faces[i], &y = b.faces[i];
    if (x.x != y.x || x.y != y.y || x.width != y.width || x.height != y.height) return false;
  }
  return true;
}

// Empties the folder by removing it, so entries left by an earlier run cannot be found. The folder
// does not exist when the cache is built, so keeping the first entry has to create it.
fs::path FreshDir(const std::string& name) {
  const fs::path dir = testing::ScratchDir(name);
  fs::remove_all(dir);
  return dir;
}

// Faces kept for a photo come back exactly, floats to the bit, and only for the same pixels searched
// the same way.
TEST(PhotoFaceCache, GivesBackExactlyWhatWasKeptForTheSamePixelsAndSearchOnly) {
  const PhotoFaceCache cache(FreshDir("photo_face_cache"));
  cv::Mat photo(800, 600, CV_8UC4, cv::Scalar(10, 20, 30, 255));
  // Values such as 16.333334 do not survive being written with the usual six digits; a float needs
  // up to nine to come back to the bit.
  const PhotoFaces faces{{{53.25f, 252.0f, 448.1f, 448.1f}, {1e-3f, 7.0f, 16.333334f, 20.1f}}, 84};
  const std::string key = PhotoFaceCache::KeyOf(photo, "haar cascade.xml 1 2 wanted 2");
  EXPECT_FALSE(cache.Find(key, photo.size())) << "nothing kept yet";
  cache.Keep(key, faces);
  const std::optional<PhotoFaces> found = cache.Find(key, photo.size());
  ASSERT_TRUE(found);
  EXPECT_TRUE(Same(*found, faces));

  cv::Mat onePixel = photo.clone();
  // Changes a single channel of the very last pixel by one, which a key made from a sample of the
  // pixels or from part of the rows would miss.
  onePixel.at<cv::Vec4b>(799, 599)[2] = 31;
  // The view shares its parent's reference-counted pixels, so they outlive the temporary matrix.
  // It starts one row down in a taller image, and the key must depend on the pixels seen, not on
  // where they are stored.
  const cv::Mat roi =
      cv::Mat(cv::Mat(802, 600, CV_8UC4, cv::Scalar(10, 20, 30, 255)), cv::Rect(0, 1, 600, 800));
  const struct {
    const char* what;
    std::string key;
    bool found;
  } keys[] = {
      {"one pixel changed", PhotoFaceCache::KeyOf(onePixel, "haar cascade.xml 1 2 wanted 2"), false},
      {"another search", PhotoFaceCache::KeyOf(photo, "haar cascade.xml 1 3 wanted 2"), false},
      {"another size", PhotoFaceCache::KeyOf(photo.rowRange(0, 799), "haar cascade.xml 1 2 wanted 2"), false},
      {"the same pixels in an ROI", PhotoFaceCache::KeyOf(roi, "haar cascade.xml 1 2 wanted 2"), true},
  };
  // The same photo size is passed each time, so the key alone decides between hit and miss.
  for (const auto& k : keys) EXPECT_EQ(static_cast<bool>(cache.Find(k.key, photo.size())), k.found) << k.what;
  EXPECT_FALSE(PhotoFaceCache({}).Find(key, photo.size())) << "no folder, nothing kept";
}

// An entry cut short, or another photo's entry under the same file name, is not taken for this one.
TEST(PhotoFaceCache, AnEntryThatCannotBeReadWholeIsNotFound) {
  const fs::path dir = FreshDir("photo_face_cache_bad");
  const PhotoFaceCache cache(dir);
  const cv::Mat photo(100, 100, CV_8UC3, cv::Scalar::all(7));
  const std::string key = PhotoFaceCache::KeyOf(photo, "hog wanted 1");
  cache.Keep(key, PhotoFaces{{{1, 2, 30, 40}}, 20});
  ASSERT_TRUE(cache.Find(key, photo.size()));
  fs::path file;
  // The folder was emptied and one entry kept, so the loop ends with that entry's path.
  for (const auto& entry : fs::directory_iterator(dir)) file = entry.path();
  std::ifstream in(file);
  const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second cut keeps the values whole and drops just the closing mark, so the mark itself must
  // be required. The third text is complete but carries another key, as when two keys share a file
  // name.
  const std::string cuts[] = {whole.substr(0, whole.size() - 5), whole.substr(0, whole.find("end")),
                              "facereel photo faces 1\nanother key\n20 1\n1 2 30 40\nend\n", "garbage"};
  for (const std::string& cut : cuts) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // lookup reads it.
    std::ofstream(file, std::ios::trunc) << cut;
    EXPECT_FALSE(cache.Find(key, photo.size())) << cut;
  }
}

// The entry is a file anyone can edit: a value the search cannot have found in this photo makes the
// entry a miss, so the photo is searched again rather than garbage pasted.
TEST(PhotoFaceCache, AnEntryWithAValueOutOfPlaceIsAMiss) {
  const cv::Size photo(600, 800);
  const std::string key = "600x800 type 16 pixels 0123 search 1 haar wanted 1";
  // Builds an entry: a heading, the key, the smallest size searched with the number of faces, one
  // line of x, y, width and height per face, and the closing mark.
  const auto entry = [&](const std::string& values) {
    return "facereel photo faces 1\n" + key + "\n" + values + "\nend\n";
  };
  // A box may reach a little outside: 700 + 120 ends 20 pixels below the 800-pixel photo and is
  // accepted. The box at -448 ends exactly at the corner and shares no pixel with the photo. One
  // bad face rejects the whole entry, even after a good one.
  const struct {
    const char* what;
    std::string values;
    bool found;
  } cases[] = {
      {"a face as found", "30 1\n53.25 252 448 448", true},
      {"a face at the edge, a little outside, as dlib finds it", "80 1\n-20 700 120 120", true},
      {"a face off the photo", "30 1\n-448 -448 448 448", false},
      {"a face far beyond its right edge", "30 1\n500 0 448 448", false},
      {"a huge position", "30 1\n1e30 0 1 1", false},
      {"a face of one pixel", "30 1\n10 10 1 1", false},
      {"a face larger than the photo", "30 1\n0 0 6000 6000", false},
      {"a negative size", "30 1\n100 100 -50 -50", false},
      {"a smallest face of 0", "0 1\n53 252 448 448", false},
      {"a smallest face beyond the photo", "5000 1\n53 252 448 448", false},
      {"the second face bad", "30 2\n53 252 448 448\n1e30 0 1 1", false},
  };
  for (const auto& c : cases) {
    std::istringstream in(entry(c.values));
    EXPECT_EQ(static_cast<bool>(ReadPhotoFacesEntry(in, key, photo)), c.found) << c.what;
  }
}

}  // namespace
}  // namespace facereel
