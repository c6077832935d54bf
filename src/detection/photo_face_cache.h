#pragma once
// Remembers the faces found in a face photo, so that later runs with the same photo (one face put into
// many templates, the usual case) need not search it again: the Haar search of a 600 x 800 photo takes
// some 80 ms, a quarter of the start-up. An entry is found only for the same pixels searched the same
// way; it is a small text file in the user's cache folder, written whole or not at all.
//
//   PhotoFaceCache cache(PhotoFaceCache::DefaultDir());
//   const std::string key = PhotoFaceCache::KeyOf(photo, "haar " + cascadeStamp + " wanted 1");
//   std::optional<PhotoFaces> faces = cache.Find(key, photo.size());
//   if (!faces) cache.Keep(key, *(faces = DetectPhotoFaces(...)));
#include <filesystem>
#include <istream>
#include <opencv2/core.hpp>
#include <optional>
#include <string>

#include "detection/face_detection.h"

namespace facereel {

class PhotoFaceCache {
 public:
  // An empty dir keeps nothing and finds nothing.
  explicit PhotoFaceCache(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // The user's cache folder for facereel, "photo-faces" in it; empty when there is none.
  static std::filesystem::path DefaultDir();

  // Ensures: a key that differs for any other pixel values, size or type of `photo`, or any other
  //   `search` (what else the result depends on: detector, its files, the faces wanted).
  static std::string KeyOf(const cv::Mat& photo, const std::string& search);

  // The faces kept for `key` for a photo of `photo` pixels; nothing when none are, or the entry cannot
  // be read whole, or any value in it is one the search cannot have found in such a photo (the
  // entry is a file anyone can edit).
  std::optional<PhotoFaces> Find(const std::string& key, cv::Size photo) const;
  // Keeps `faces` for `key`; a folder that cannot be written keeps nothing, silently.
  void Keep(const std::string& key, const PhotoFaces& faces) const;

 private:
  std::filesystem::path FileFor(const std::string& key) const;

  std::filesystem::path dir_;
};

// An entry's text as Keep writes it, read for `key` and checked against a photo of `photo` pixels:
// the faces, or nothing when the text is no whole entry for that key or holds a value out of place (a
// box not on the photo or of no face's size, a smallest face beyond the photo's size).
std::optional<PhotoFaces> ReadPhotoFacesEntry(std::istream& in, const std::string& key, cv::Size photo);

// "<file> <size> <modification time>" of a file the search reads, for KeyOf's `search`.
std::string FileStamp(const std::filesystem::path& file);

}  // namespace facereel
