// JPEG decoding with libjpeg-turbo, set up as OpenCV's decoder sets it up (the library's default DCT
// and upsampling), so a photo gives the pixels it gave through OpenCV.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include "engine/image_codecs.h"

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

bool StartDecoding(Decompressor& d, std::span<const uint8_t> bytes) {
  if (setjmp(d.error.jump)) return false;
  jpeg_create_decompress(&d.info);
  jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d.info, TRUE);
  // libjpeg-turbo converts neither to nor from CMYK: such photos are read as CMYK and converted here.
  d.info.out_color_space = d.info.num_components == 4 ? JCS_CMYK : JCS_EXT_RGBA;
  if (!DecodableImageSize(d.info.image_width, d.info.image_height)) return false;
  jpeg_start_decompress(&d.info);
  return true;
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

cv::Mat DecodeJpegRgba(std::span<const uint8_t> bytes) {
  Decompressor d;
  if (!StartDecoding(d, bytes)) return {};
  cv::Mat out(static_cast<int>(d.info.output_height), static_cast<int>(d.info.output_width), CV_8UC4);
  if (!DecodeRows(d, out)) return {};
  if (d.info.out_color_space == JCS_CMYK) CmykToRgba(out);
  return out;
}

}  // namespace facereel::engine
