/*
 * Builds JPEG and PNG bytes by hand, so that tests can state header values an encoder would not
 * write. The Put helpers append big-endian numbers, the byte order of both PNG and the EXIF block
 * made here, and PngStating builds its chunks from them. StoredForOrientation is the pixel side of
 * WithExifOrientation: one turns the picture, the other states the turn.
 */
#include "support/image_bytes.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <string>

namespace facereel::testing {

namespace {

void PutU16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v & 0xFFFF);
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  PutU32(out, static_cast<uint32_t>(body.size()));
  // The checksum covers the type and the body together, while the length written above counts the
  // body alone.
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutU32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

}  // namespace

std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& jpeg, int orientation) {
  // A big-endian TIFF header and one directory of one entry: orientation, a SHORT.
  std::vector<uint8_t> body = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  // The directory's offset, counted from the 'M', 'M' that starts the TIFF header, not from
  // "Exif".
  PutU32(body, 8);
  PutU16(body, 1);
  PutU16(body, 0x0112);
  PutU16(body, 3);
  PutU32(body, 1);
  PutU16(body, static_cast<unsigned>(orientation));
  // A SHORT fills only half of the entry's four-byte value field; this pads the rest.
  PutU16(body, 0);
  PutU32(body, 0);
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), {0xFF, 0xE1});
  // The segment length includes its own two bytes but not the marker: 32 bytes of body are stated
  // as 34.
  PutU16(out, static_cast<unsigned>(body.size() + 2));
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

cv::Mat StoredForOrientation(const cv::Mat& upright, int orientation) {
  cv::Mat out;
  switch (orientation) {
    case 2:
      cv::flip(upright, out, 1);
      return out;
    case 3:
      cv::rotate(upright, out, cv::ROTATE_180);
      return out;
    case 4:
      cv::flip(upright, out, 0);
      return out;
    // Cases 5 to 8 swap width and height.
    case 5:
      cv::transpose(upright, out);
      return out;
    case 6:  // shown turned clockwise, so stored turned the other way
      cv::rotate(upright, out, cv::ROTATE_90_COUNTERCLOCKWISE);
      return out;
    case 7:
      cv::flip(upright, out, -1);
      cv::transpose(out, out);
      return out;
    case 8:
      cv::rotate(upright, out, cv::ROTATE_90_CLOCKWISE);
      return out;
    default:
      // Orientation 1 and unknown values leave the picture as it is; the clone keeps the result
      // from sharing pixels with upright.
      return upright.clone();
  }
}

std::vector<uint8_t> PngStating(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32(header, width);
  PutU32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PutChunk(out, "IHDR", header);
  // Four rows of grey, each its filter byte and the samples.
  std::vector<uint8_t> rows(4 * (1 + size_t{width} * 3), 128);
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()));
  // compress has replaced the worst-case size with the real one.
  packed.resize(size);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace facereel::testing
