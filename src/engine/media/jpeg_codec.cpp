// JPEG decoding with libjpeg-turbo, set up as OpenCV's decoder sets it up (the library's default DCT
// and upsampling), so a photo gives the pixels it gave through OpenCV. A large photo is decoded at one
// of libjpeg's scales M/8, which scales while it decodes: the whole picture is never held.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include "engine/media/exif_orientation.h"
#include "engine/media/image_codecs.h"

extern "C" {
#include <jpeglib.h>
}

namespace facereel::engine {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back into the step
// that called the library. Those steps hold nothing that needs destroying.
struct ErrorManager {
  jpeg_error_mgr library;
  std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// A damaged file's warnings go unprinted: the picture is decoded as far as it goes, as before.
void NoMessage(j_common_ptr) {}

struct Decompressor {
  jpeg_decompress_struct info{};
  ErrorManager error{};

  Decompressor() {
    info.err = jpeg_std_error(&error.library);
    error.library.error_exit = JumpBack;
    error.library.output_message = NoMessage;
  }
  ~Decompressor() { jpeg_destroy_decompress(&info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// The largest of libjpeg's scales M/8 (M from 8 down to 1) at which the picture holds at most `fit`
// pixels; 1/8 when none does. fit 0: the picture's own size.
unsigned ScaleNumerator(const jpeg_decompress_struct& info, long long fit) {
  if (fit <= 0) return 8;
  const long long width = info.image_width, height = info.image_height;
  for (unsigned m = 8; m > 1; --m) {
    const long long w = (width * m + 7) / 8, h = (height * m + 7) / 8;
    if (w * h <= fit) return m;
  }
  return 1;
}

int OrientationOf(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1)
      if (const int o = ExifOrientationOfApp1({m->data, m->data_length}); o != 1) return o;
  return 1;
}

enum class Start { Decoding, Failed, TooLarge };

// Reads the header and, when the picture fits the limits, starts decoding it at the scale that fits.
Start StartDecoding(Decompressor& d, std::span<const uint8_t> bytes, const ImageLimits& limits,
                    DecodedImage& image, int& orientation) {
  if (setjmp(d.error.jump)) return Start::Failed;
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d.info, TRUE);
  image.statedWidth = static_cast<int>(d.info.image_width);
  image.statedHeight = static_cast<int>(d.info.image_height);
  orientation = OrientationOf(d.info);
  // libjpeg-turbo converts neither to nor from CMYK: such photos are read as CMYK and converted here.
  d.info.out_color_space = d.info.num_components == 4 ? JCS_CMYK : JCS_EXT_RGBA;
  if (!DecodableImageSize(d.info.image_width, d.info.image_height)) return Start::Failed;
  d.info.scale_num = ScaleNumerator(d.info, limits.fitPixels);
  d.info.scale_denom = 8;
  jpeg_calc_output_dimensions(&d.info);
  if (static_cast<long long>(d.info.output_width) * d.info.output_height > limits.maxPixels)
    return Start::TooLarge;
  jpeg_start_decompress(&d.info);
  return Start::Decoding;
}

bool DecodeRows(Decompressor& d, cv::Mat& out) {
  if (setjmp(d.error.jump)) return false;
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = out.ptr(static_cast<int>(d.info.output_scanline));
    jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg_finish_decompress(&d.info);
  return true;
}

// The conversion OpenCV applies to CMYK photos, in place.
void CmykToRgba(cv::Mat& pixels) {
  pixels.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) {
    const int k = p[3];
    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(k - ((255 - p[i]) * k >> 8));
    p[3] = 255;
  });
}

}  // namespace

DecodedImage DecodeJpeg(std::span<const uint8_t> bytes, const ImageLimits& limits, int& orientation) {
  Decompressor d;
  DecodedImage image;
  const Start start = StartDecoding(d, bytes, limits, image, orientation);
  image.tooLarge = start == Start::TooLarge;
  if (start != Start::Decoding) return image;
  cv::Mat out(static_cast<int>(d.info.output_height), static_cast<int>(d.info.output_width), CV_8UC4);
  if (!DecodeRows(d, out)) return image;
  if (d.info.out_color_space == JCS_CMYK) CmykToRgba(out);
  image.rgba = out;
  return image;
}

}  // namespace facereel::engine
