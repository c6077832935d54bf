#include "detection/photo_face_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "bridge/compact_shape_predictor.h"

namespace facereel {
namespace fs = std::filesystem;

namespace {

constexpr char kHeader[] = "facereel photo faces 1";

uint64_t Fnv1a(const unsigned char* data, size_t size, uint64_t hash = 14695981039346656037ull) {
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

std::string Hex(uint64_t value) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value));
  return hex;
}

// Floats written so that reading them back gives the same floats.
std::string FloatText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// Whether a search of a photo of `photo` pixels can have found `face`: its sides finite, at least a
// few pixels and at most the photo's, and the box on the photo (dlib's detector puts a face at the
// edge partly outside, by up to a quarter of its size).
bool PlausibleFace(const engine::Rect& face, cv::Size photo) {
  constexpr float kMinSide = 4, kOutside = 0.25f;
  const float w = face.width, h = face.height;
  if (!std::isfinite(face.x) || !std::isfinite(face.y) || !std::isfinite(w) || !std::isfinite(h))
    return false;
  if (w < kMinSide || h < kMinSide || w > photo.width * (1 + 2 * kOutside) ||
      h > photo.height * (1 + 2 * kOutside))
    return false;
  return face.x >= -w * kOutside && face.y >= -h * kOutside && face.x + w <= photo.width + w * kOutside &&
         face.y + h <= photo.height + h * kOutside;
}

}  // namespace

std::optional<PhotoFaces> ReadPhotoFacesEntry(std::istream& in, const std::string& key, cv::Size photo) {
  std::string header, storedKey, end;
  if (!std::getline(in, header) || header != kHeader || !std::getline(in, storedKey) || storedKey != key)
    return std::nullopt;
  PhotoFaces faces;
  size_t count = 0;
  if (!(in >> faces.smallestFaceSearched >> count) || count > 1000) return std::nullopt;
  if (faces.smallestFaceSearched < 1 || faces.smallestFaceSearched > std::max(photo.width, photo.height))
    return std::nullopt;
  faces.faces.resize(count);
  for (engine::Rect& r : faces.faces)
    if (!(in >> r.x >> r.y >> r.width >> r.height) || !PlausibleFace(r, photo)) return std::nullopt;
  // An entry cut short ends before its last word.
  if (!(in >> end) || end != "end") return std::nullopt;
  return faces;
}

fs::path PhotoFaceCache::DefaultDir() {
  const fs::path base = CompactShapePredictor::DefaultCacheDir();
  return base.empty() ? fs::path() : base / "photo-faces";
}

std::string PhotoFaceCache::KeyOf(const cv::Mat& photo, const std::string& search) {
  // Two hashes of the pixels, row by row (an ROI's rows are not contiguous), with different seeds:
  // 128 bits leave no practical chance of two photos sharing a key.
  uint64_t a = 14695981039346656037ull, b = 0x9e3779b97f4a7c15ull;
  const size_t rowBytes = photo.cols * photo.elemSize();
  for (int r = 0; r < photo.rows; ++r) {
    a = Fnv1a(photo.ptr<unsigned char>(r), rowBytes, a);
    b = Fnv1a(photo.ptr<unsigned char>(r), rowBytes, b);
  }
  return std::to_string(photo.cols) + "x" + std::to_string(photo.rows) + " type " +
         std::to_string(photo.type()) + " pixels " + Hex(a) + Hex(b) + " " + search;
}

fs::path PhotoFaceCache::FileFor(const std::string& key) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  return dir_ / (Hex(Fnv1a(bytes, key.size())) + ".txt");
}

std::optional<PhotoFaces> PhotoFaceCache::Find(const std::string& key, cv::Size photo) const {
  if (dir_.empty()) return std::nullopt;
  std::ifstream in(FileFor(key));
  return ReadPhotoFacesEntry(in, key, photo);
}

void PhotoFaceCache::Keep(const std::string& key, const PhotoFaces& faces) const {
  if (dir_.empty()) return;
  std::error_code ec;
  fs::create_directories(dir_, ec);
  const fs::path file = FileFor(key);
  const fs::path partial = file.string() + "." + std::to_string(::getpid()) + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << kHeader << '\n' << key << '\n' << faces.smallestFaceSearched << ' ' << faces.faces.size() << '\n';
    for (const engine::Rect& r : faces.faces)
      out << FloatText(r.x) << ' ' << FloatText(r.y) << ' ' << FloatText(r.width) << ' '
          << FloatText(r.height) << '\n';
    out << "end\n";
    if (!out.flush()) ec = std::make_error_code(std::errc::io_error);
  }
  // Renamed whole, so that runs side by side never read half an entry.
  if (!ec) fs::rename(partial, file, ec);
  if (ec) fs::remove(partial, ec);
}

std::string FileStamp(const fs::path& file) {
  std::error_code sizeError, timeError;
  const auto size = fs::file_size(file, sizeError);
  const auto time = fs::last_write_time(file, timeError);
  if (sizeError || timeError) return file.string() + " missing";
  return file.string() + " " + std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
}

}  // namespace facereel
