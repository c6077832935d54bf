/*
 * Tests a file's first bytes against picture signatures and, separately, decodes a whole file into
 * an upright Mat; each function opens the file itself, so neither needs the other to have run.
 */
#include "engine/media/still_picture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <string_view>
#include <vector>

#include "engine/media/image_file.h"

namespace facereel::engine {

namespace {

using namespace std::string_view_literals;

// The size test comes first, so a file too short for the signature gives false instead of a read
// past its end.
bool Has(std::span<const uint8_t> bytes, std::string_view signature, size_t offset = 0) {
  return bytes.size() >= offset + signature.size() &&
         std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
}

}  // namespace

bool IsStillPicture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[12] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // Only the bytes really read count: a missing or empty file leaves none, and no signature
  // matches.
  const std::span<const uint8_t> bytes(head, static_cast<size_t>(in.gcount()));
  // The sv suffix keeps the zero bytes: "II*\0"sv is four bytes long, where a plain C string would
  // end after three.
  return Has(bytes, "\xFF\xD8\xFF"sv) || Has(bytes, "\x89PNG\r\n\x1A\n"sv) ||
         (Has(bytes, "RIFF"sv) && Has(bytes, "WEBP"sv, 8)) || Has(bytes, "BM"sv) || Has(bytes, "II*\0"sv) ||
         Has(bytes, "MM\0*"sv);
}

cv::Mat ReadUprightStill(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const cv::Mat rgba = DecodeImageRgba(bytes);  // upright: its EXIF orientation applied
  if (rgba.empty()) return {};
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return bgr;
}

}  // namespace facereel::engine
