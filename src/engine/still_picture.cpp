/*
 * Recognises still pictures by their leading bytes and decodes them into upright BGR images.
 * ReadUprightStill loads the file once, decodes those bytes and gives the same bytes to
 * ExifOrientation, which walks the JPEG segments and hands the Exif body to TiffOrientation.
 * Whatever is absent or malformed along that path yields 1, which ApplyOrientation takes as no
 * change, so bad metadata leaves the picture as decoded.
 */
#include "engine/still_picture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <opencv2/imgproc.hpp>
#include <string_view>
#include <vector>

#include "engine/image_file.h"

namespace facereel::engine {

namespace {

using namespace std::string_view_literals;

bool Has(std::span<const uint8_t> bytes, std::string_view signature, size_t offset = 0) {
  return bytes.size() >= offset + signature.size() &&
         std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
}

unsigned Read16(const uint8_t* p, bool little) {
  return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}

uint32_t Read32(const uint8_t* p, bool little) {
  return little ? Read16(p, true) | (Read16(p + 2, true) << 16)
                : (Read16(p, false) << 16) | Read16(p + 2, false);
}

// The orientation entry of a TIFF structure's first directory (the body of an "Exif" segment).
int TiffOrientation(std::span<const uint8_t> tiff) {
  if (tiff.size() < 8) return 1;
  const bool little = Has(tiff, "II"sv);
  if (!little && !Has(tiff, "MM"sv)) return 1;
  const uint32_t directory = Read32(tiff.data() + 4, little);
  // The size is at least 8 here, so the subtraction cannot wrap, and passing this test puts both
  // bytes of the entry count inside the data.
  if (directory > tiff.size() - 2) return 1;
  const unsigned entries = Read16(tiff.data() + directory, little);
  constexpr unsigned kOrientationTag = 0x0112, kEntrySize = 12;
  for (unsigned k = 0; k < entries; ++k) {
    const size_t at = directory + 2 + static_cast<size_t>(k) * kEntrySize;
    if (at + kEntrySize > tiff.size()) break;
    if (Read16(tiff.data() + at, little) != kOrientationTag) continue;
    // The value field starts 8 bytes into an entry, after tag, type and count. A 16-bit value sits
    // at its front in either byte order.
    const unsigned value = Read16(tiff.data() + at + 8, little);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace

bool IsStillPicture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[12] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // Only the bytes really read are compared, so the zero padding of a shorter file cannot match a
  // signature.
  const std::span<const uint8_t> bytes(head, static_cast<size_t>(in.gcount()));
  return Has(bytes, "\xFF\xD8\xFF"sv) || Has(bytes, "\x89PNG\r\n\x1A\n"sv) ||
         (Has(bytes, "RIFF"sv) && Has(bytes, "WEBP"sv, 8)) || Has(bytes, "BM"sv) || Has(bytes, "II*\0"sv) ||
         Has(bytes, "MM\0*"sv);
}

int ExifOrientation(std::span<const uint8_t> bytes) {
  if (!Has(bytes, "\xFF\xD8"sv)) return 1;
  // Markers up to the start of the scan: each segment gives its length after the marker.
  for (size_t at = 2; at + 4 <= bytes.size();) {
    if (bytes[at] != 0xFF) return 1;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xDA || marker == 0xD9) return 1;
    // The length counts its own two bytes but not the marker: 16 means a 14-byte body and a next
    // marker 18 bytes on. Below 2 the body length would wrap.
    const size_t length = Read16(bytes.data() + at + 2, false);
    if (length < 2 || at + 2 + length > bytes.size()) return 1;
    const std::span<const uint8_t> body = bytes.subspan(at + 4, length - 2);
    // Offsets inside the TIFF structure count from its own header, so the 6-byte prefix is cut off
    // first.
    if (marker == 0xE1 && Has(body, "Exif\0\0"sv)) return TiffOrientation(body.subspan(6));
    at += 2 + length;
  }
  return 1;
}

cv::Mat ApplyOrientation(const cv::Mat& image, int orientation) {
  cv::Mat out;
  switch (orientation) {
    case 2:
      cv::flip(image, out, 1);
      return out;
    case 3:
      cv::rotate(image, out, cv::ROTATE_180);
      return out;
    case 4:
      cv::flip(image, out, 0);
      return out;
    case 5:  // mirrored across the main diagonal
      cv::transpose(image, out);
      return out;
    case 6:
      cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE);
      return out;
    case 7:  // mirrored across the other diagonal
      cv::transpose(image, out);
      cv::rotate(out, out, cv::ROTATE_180);
      return out;
    case 8:
      cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      return out;
    // This result shares its pixels with `image`; the other cases return a new picture.
    default:
      return image;
  }
}

cv::Mat ReadUprightStill(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const cv::Mat rgba = DecodeImageRgba(bytes);
  if (rgba.empty()) return {};
  cv::Mat bgr;
  cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
  return ApplyOrientation(bgr, ExifOrientation(bytes));
}

}  // namespace facereel::engine
