/*
 * Turns an R, G, B picture into a PNG, JPEG or WebP file, picked by the lowercased extension. PNG
 * goes through WritePng straight to a temporary file; for the other formats an encoder first
 * builds the whole file in memory, and an empty vector from it means failure. The temporary file
 * takes the real path's place by a rename, the last step of WriteStill.
 */
#include "engine/media/still_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <vector>

#include "engine/media/ffmpeg_error.h"
#include "engine/media/image_file.h"

extern "C" {
#include <jpeglib.h>
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace facereel::engine {

namespace {

namespace fs = std::filesystem;

constexpr int kJpegQuality = 92;
constexpr int kWebpQuality = 90;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 may be as plain char.
std::string Extension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// The library's struct must stay the first member: JumpBack casts the pointer libjpeg holds to it
// back to the whole JpegError.
struct JpegError {
  jpeg_error_mgr library;
  std::jmp_buf jump;
};

// Stands in for libjpeg's default error_exit, which ends the process. That handler must not
// return, so it jumps to the setjmp in EncodeJpeg.
[[noreturn]] void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// The encoded bytes; empty when the library fails.
std::vector<uint8_t> EncodeJpeg(const cv::Mat& rgb) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.library);
  error.library.error_exit = JumpBack;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> bytes;
  // Zero on the first pass; after JumpBack setjmp returns 1, so the encoding is skipped and bytes
  // is still empty.
  if (setjmp(error.jump) == 0) {
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(rgb.cols);
    info.image_height = static_cast<JDIMENSION>(rgb.rows);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(rgb.ptr<uint8_t>(static_cast<int>(info.next_scanline)));
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    bytes.assign(buffer, buffer + size);
  }
  jpeg_destroy_compress(&info);
  // jpeg_mem_dest allocates the buffer with malloc and leaves freeing it to the caller.
  std::free(buffer);
  return bytes;
}

// Empty when FFmpeg was built without libwebp or when a step before the packets fails.
std::vector<uint8_t> EncodeWebp(const cv::Mat& rgb) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libwebp");
  if (!codec) return {};
  CodecContextPtr context(avcodec_alloc_context3(codec));
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) return {};
  context->width = rgb.cols;
  context->height = rgb.rows;
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  context->time_base = {1, 25};
  // FFmpeg takes global_quality in lambda units, 118 to a quality step, so 90 is passed as 10620;
  // the QSCALE flag puts it to use.
  context->global_quality = kWebpQuality * FF_QP2LAMBDA;
  context->flags |= AV_CODEC_FLAG_QSCALE;
  const int opened = avcodec_open2(context.get(), codec, nullptr);
  if (opened < 0) return {};
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = rgb.cols;
  frame->height = rgb.rows;
  if (av_frame_get_buffer(frame.get(), 32) < 0) return {};
  SwsContext* convert = sws_getContext(rgb.cols, rgb.rows, AV_PIX_FMT_RGB24, rgb.cols, rgb.rows,
                                       AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!convert) return {};
  const uint8_t* source[] = {rgb.data};
  // The Mat's own row step, since rows may be padded or belong to a larger picture.
  const int stride[] = {static_cast<int>(rgb.step[0])};
  sws_scale(convert, source, stride, 0, rgb.rows, frame->data, frame->linesize);
  sws_freeContext(convert);
  std::vector<uint8_t> bytes;
  // The null frame marks the end of input, so the encoder gives out what it still holds.
  if (avcodec_send_frame(context.get(), frame.get()) < 0 || avcodec_send_frame(context.get(), nullptr) < 0)
    return {};
  while (avcodec_receive_packet(context.get(), packet.get()) >= 0) {
    bytes.insert(bytes.end(), packet->data, packet->data + packet->size);
    av_packet_unref(packet.get());
  }
  return bytes;
}

}  // namespace

bool IsStillOutput(const fs::path& path) {
  const std::string ext = Extension(path);
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp";
}

bool IsWebPName(const fs::path& path) {
  return Extension(path) == ".webp";
}

std::optional<std::string> WriteStill(const fs::path& path, const cv::Mat& rgb) {
  if (rgb.empty() || rgb.type() != CV_8UC3) return "there is no picture to write";
  const std::string ext = Extension(path);
  fs::path partial = path;
  // With process id 41, out.webp is first written as out.webp.partial-41.webp: in the same folder,
  // so the rename stays on one file system, and apart from another process's file.
  partial += ".partial-" + std::to_string(getpid()) + ext;
  std::error_code ec;
  if (ext == ".png") {
    if (!WritePng(partial, rgb)) return "cannot write " + path.string();
  } else {
    // Whatever is not .png or .webp is encoded as JPEG, so IsStillOutput belongs before the call.
    const std::vector<uint8_t> bytes = ext == ".webp" ? EncodeWebp(rgb) : EncodeJpeg(rgb);
    if (bytes.empty()) return "cannot encode the picture as " + ext.substr(1) + ": " + path.string();
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so a full disk shows in the test below.
    out.close();
    if (!out) {
      fs::remove(partial, ec);
      return "cannot write " + path.string();
    }
  }
  fs::rename(partial, path, ec);
  if (ec) {
    fs::remove(partial, ec);
    return "cannot write " + path.string();
  }
  return std::nullopt;
}

}  // namespace facereel::engine
