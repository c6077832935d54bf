/*
 * Looks through the first directory of a TIFF block for an orientation entry and applies such a
 * value to pixels as flips and rotations. ExifOrientationOfApp1 strips a JPEG segment's prefix and
 * hands the rest to ExifOrientation. Input that is cut short or malformed gives 1, which Oriented
 * answers by returning the picture as it is.
 */
#include "engine/media/exif_orientation.h"

#include <cstring>

namespace facereel::engine {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
// More entries than any camera writes in its first directory: a count beyond it is damage.
constexpr unsigned kMaxEntries = 1000;

struct TiffReader {
  std::span<const uint8_t> bytes;
  bool bigEndian = false;

  // Subtracting only after the offset is checked keeps a huge offset from wrapping round. U16 and
  // U32 check nothing themselves, so this must pass before they read.
  bool Has(size_t offset, size_t size) const {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  }
  uint16_t U16(size_t at) const {
    return bigEndian ? static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1])
                     : static_cast<uint16_t>(bytes[at + 1] << 8 | bytes[at]);
  }
  uint32_t U32(size_t at) const {
    return bigEndian ? uint32_t{U16(at)} << 16 | U16(at + 2) : uint32_t{U16(at + 2)} << 16 | U16(at);
  }
};

}  // namespace

int ExifOrientation(std::span<const uint8_t> tiff) {
  TiffReader r{tiff};
  if (!r.Has(0, 8)) return 1;
  if (std::memcmp(tiff.data(), "MM\0*", 4) == 0)
    r.bigEndian = true;
  else if (std::memcmp(tiff.data(), "II*\0", 4) != 0)
    return 1;
  const size_t directory = r.U32(4);
  if (!r.Has(directory, 2)) return 1;
  const unsigned entries = r.U16(directory);
  if (entries > kMaxEntries) return 1;
  for (unsigned i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow the 2-byte count: with the directory at 8, entry 1 starts at 8 +
    // 2 + 12 = 22.
    const size_t entry = directory + 2 + size_t{i} * 12;
    if (!r.Has(entry, 12)) return 1;
    if (r.U16(entry) != kOrientationTag) continue;
    if (r.U16(entry + 2) != kShortType || r.U32(entry + 4) != 1) return 1;
    // A single 16-bit value fills the first two bytes of the 4-byte value field in either byte
    // order.
    const int value = r.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

int ExifOrientationOfApp1(std::span<const uint8_t> segment) {
  constexpr char kExif[] = "Exif\0";  // with the array's own terminating zero: "Exif\0\0"
  if (segment.size() < sizeof kExif || std::memcmp(segment.data(), kExif, sizeof kExif) != 0) return 1;
  return ExifOrientation(segment.subspan(sizeof kExif));
}

cv::Mat Oriented(const cv::Mat& pixels, int orientation) {
  cv::Mat out;
  switch (orientation) {
    case 2:
      cv::flip(pixels, out, 1);
      return out;
    case 3:
      cv::rotate(pixels, out, cv::ROTATE_180);
      return out;
    case 4:
      cv::flip(pixels, out, 0);
      return out;
    case 5:
      cv::transpose(pixels, out);
      return out;
    case 6:
      cv::rotate(pixels, out, cv::ROTATE_90_CLOCKWISE);
      return out;
    case 7:
      // Transposing and then flipping both axes mirrors the picture across its other diagonal.
      cv::transpose(pixels, out);
      cv::flip(out, out, -1);
      return out;
    case 8:
      cv::rotate(pixels, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      return out;
    default:
      // No pixels are copied here: the result shares them with the argument.
      return pixels;
  }
}

}  // namespace facereel::engine
