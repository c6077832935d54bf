// PNG decoding and writing with libpng. Decoding follows what OpenCV's reader did with a photo:
// transparency from a tRNS chunk for palette and colour pictures only, 16-bit samples rounded to the
// nearest 8-bit value, no gamma correction. Writing uses OpenCV's settings for speed (the sub filter,
// zlib's fastest level, run-length matching): a frame is written in a few milliseconds.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "engine/media/exif_orientation.h"
#include "engine/media/image_codecs.h"
#include "engine/media/image_file.h"

namespace facereel::engine {

namespace {

// libpng returns from an error by jumping back into the step that called it (png_jmpbuf); those
// steps hold nothing that needs destroying. Messages go unprinted: callers report the failure.
[[noreturn]] void JumpBack(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void NoWarning(png_structp, png_const_charp) {}

struct Reader {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpBack, NoWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;

  Reader() = default;
  ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
};

struct Source {
  std::span<const uint8_t> bytes;
  size_t offset = 0;
};

void ReadSource(png_structp png, png_bytep out, size_t count) {
  auto& source = *static_cast<Source*>(png_get_io_ptr(png));
  if (source.bytes.size() - source.offset < count) png_error(png, "the file ends early");
  std::memcpy(out, source.bytes.data() + source.offset, count);
  source.offset += count;
}

// The orientation of an eXIf chunk before the pixels; 1 when there is none.
int OrientationOf(Reader& r) {
  png_uint_32 size = 0;
  png_bytep exif = nullptr;
  if (!png_get_eXIf_1(r.png, r.info, &size, &exif) || !exif) return 1;
  return ExifOrientation({exif, size});
}

enum class Header { Usable, Unusable, TooLarge };

// Reads the header and, when the picture fits the limits, sets up the reading of R, G, B, A at 8 or
// 16 bits.
Header ReadHeader(Reader& r, Source& source, const ImageLimits& limits, DecodedImage& image,
                  int& orientation) {
  if (setjmp(png_jmpbuf(r.png))) return Header::Unusable;
  png_set_read_fn(r.png, &source, ReadSource);
  png_read_info(r.png, r.info);
  const png_uint_32 width = png_get_image_width(r.png, r.info), height = png_get_image_height(r.png, r.info);
  image.statedWidth = static_cast<int>(std::min<png_uint_32>(width, INT32_MAX));
  image.statedHeight = static_cast<int>(std::min<png_uint_32>(height, INT32_MAX));
  orientation = OrientationOf(r);
  if (static_cast<long long>(width) * height > limits.maxPixels) return Header::TooLarge;
  const int type = png_get_color_type(r.png, r.info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if ((type & PNG_COLOR_MASK_COLOR) && png_get_valid(r.png, r.info, PNG_INFO_tRNS))
    png_set_tRNS_to_alpha(r.png);
  if (!(type & PNG_COLOR_MASK_COLOR)) {
    png_set_expand_gray_1_2_4_to_8(r.png);
    png_set_gray_to_rgb(r.png);
  }
  png_set_filler(r.png, 0xFFFF, PNG_FILLER_AFTER);  // where the picture has no alpha of its own
  png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  return DecodableImageSize(width, height) ? Header::Usable : Header::Unusable;
}

bool ReadRows(Reader& r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_image(r.png, rows);
  png_read_end(r.png, nullptr);
  return true;
}

// Big-endian 16-bit samples to 8 bits, rounded to the nearest value (v / 257).
void RoundTo8Bits(const std::vector<uint8_t>& wide, cv::Mat& out) {
  uint8_t* dst = out.data;
  for (size_t i = 0; i + 1 < wide.size(); i += 2) {
    const unsigned v = (unsigned{wide[i]} << 8) | wide[i + 1];
    *dst++ = static_cast<uint8_t>((2 * v + 257) / 514);
  }
}

struct Writer {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpBack, NoWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;

  Writer() = default;
  ~Writer() { png_destroy_write_struct(&png, &info); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool WriteRows(Writer& w, std::FILE* file, int width, int height, png_bytepp rows) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_init_io(w.png, file);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(w.png, Z_BEST_SPEED);
  png_set_compression_strategy(w.png, Z_RLE);
  png_write_info(w.png, w.info);
  png_write_image(w.png, rows);
  png_write_end(w.png, w.info);
  return true;
}

bool WriteFile(const std::filesystem::path& path, const cv::Mat& rgb) {
  Writer w;
  if (!w.info) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  std::vector<png_bytep> rows(static_cast<size_t>(rgb.rows));
  for (int y = 0; y < rgb.rows; ++y) rows[static_cast<size_t>(y)] = const_cast<png_bytep>(rgb.ptr(y));
  if (WriteRows(w, file.get(), rgb.cols, rgb.rows, rows.data()) && std::fclose(file.release()) == 0)
    return true;
  file.reset();
  std::error_code ignored;
  if (std::filesystem::is_regular_file(path, ignored))
    std::filesystem::remove(path, ignored);  // no half-written picture left behind
  return false;
}

}  // namespace

DecodedImage DecodePng(std::span<const uint8_t> bytes, const ImageLimits& limits, int& orientation) {
  DecodedImage image;
  Reader r;
  if (!r.info) return image;
  Source source{bytes};
  const Header header = ReadHeader(r, source, limits, image, orientation);
  image.tooLarge = header == Header::TooLarge;
  if (header != Header::Usable) return image;
  const int width = static_cast<int>(png_get_image_width(r.png, r.info));
  const int height = static_cast<int>(png_get_image_height(r.png, r.info));
  const bool wide = png_get_bit_depth(r.png, r.info) == 16;
  cv::Mat out(height, width, CV_8UC4);
  std::vector<uint8_t> wideSamples(wide ? out.total() * 8 : 0);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<size_t>(y)] =
        wide ? wideSamples.data() + static_cast<size_t>(y) * width * 8 : out.ptr(y);
  if (!ReadRows(r, rows.data())) return image;
  if (wide) RoundTo8Bits(wideSamples, out);
  image.rgba = out;
  return image;
}

bool WritePng(const std::filesystem::path& path, const cv::Mat& rgb) {
  return !rgb.empty() && rgb.type() == CV_8UC3 && WriteFile(path, rgb);
}

}  // namespace facereel::engine
