// Still formats other than JPEG and PNG, decoded by FFmpeg's image decoders: the formats OpenCV read
// that photos still come in.
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/media/ffmpeg_error.h"
#include "engine/media/image_codecs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace facereel::engine {

namespace {

using namespace std::string_view_literals;

struct Signature {
  std::string_view bytes;
  size_t offset;
  AVCodecID codec;
};

// WebP also needs "RIFF" at the start; see StillCodec.
constexpr Signature kSignatures[] = {
    {"BM"sv, 0, AV_CODEC_ID_BMP},
    {"WEBP"sv, 8, AV_CODEC_ID_WEBP},
    {"II*\0"sv, 0, AV_CODEC_ID_TIFF},
    {"MM\0*"sv, 0, AV_CODEC_ID_TIFF},
    {"\0\0\0\x0CjP  \r\n\x87\n"sv, 0, AV_CODEC_ID_JPEG2000},
    {"\xFF\x4F\xFF\x51"sv, 0, AV_CODEC_ID_JPEG2000},
    {"\x76\x2F\x31\x01"sv, 0, AV_CODEC_ID_EXR},
    {"\x59\xA6\x6A\x95"sv, 0, AV_CODEC_ID_SUNRAST},
    {"P1"sv, 0, AV_CODEC_ID_PBM},
    {"P4"sv, 0, AV_CODEC_ID_PBM},
    {"P2"sv, 0, AV_CODEC_ID_PGM},
    {"P5"sv, 0, AV_CODEC_ID_PGM},
    {"P3"sv, 0, AV_CODEC_ID_PPM},
    {"P6"sv, 0, AV_CODEC_ID_PPM},
    {"P7"sv, 0, AV_CODEC_ID_PAM},
    {"Pf"sv, 0, AV_CODEC_ID_PFM},
    {"PF"sv, 0, AV_CODEC_ID_PFM},
};

bool Has(std::span<const uint8_t> bytes, std::string_view signature, size_t offset) {
  return bytes.size() >= offset + signature.size() &&
         std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
}

AVCodecID StillCodec(std::span<const uint8_t> bytes) {
  for (const Signature& s : kSignatures)
    if (Has(bytes, s.bytes, s.offset) && (s.codec != AV_CODEC_ID_WEBP || Has(bytes, "RIFF"sv, 0)))
      return s.codec;
  return AV_CODEC_ID_NONE;
}

// The one picture in the bytes; false when the decoder gives none.
// FFmpeg refuses a picture of more than max_pixels before it allocates it; its stated size is then
// in the context.
bool DecodeFrame(AVCodecID id, std::span<const uint8_t> bytes, const ImageLimits& limits, AVFrame& frame,
                 DecodedImage& image) {
  const AVCodec* decoder = avcodec_find_decoder(id);
  if (!decoder) return false;
  CodecContextPtr context(avcodec_alloc_context3(decoder));
  if (!context) return false;
  context->thread_count = 1;
  context->max_pixels = limits.maxPixels;
  if (avcodec_open2(context.get(), decoder, nullptr) < 0) return false;
  const auto noteSize = [&] {
    image.statedWidth = context->width;
    image.statedHeight = context->height;
    image.tooLarge = static_cast<long long>(context->width) * context->height > limits.maxPixels;
  };
  // The decoders read a little past the end of a packet: av_new_packet pads it.
  PacketPtr packet = MakePacket();
  if (bytes.size() > std::numeric_limits<int>::max() - size_t{AV_INPUT_BUFFER_PADDING_SIZE} ||
      av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0)
    return false;
  std::memcpy(packet->data, bytes.data(), bytes.size());
  const bool sent = avcodec_send_packet(context.get(), packet.get()) >= 0;
  avcodec_send_packet(context.get(), nullptr);
  const bool received = sent && avcodec_receive_frame(context.get(), &frame) >= 0;
  noteSize();
  return received && !image.tooLarge;
}

cv::Mat ToRgba(const AVFrame& frame) {
  if (!DecodableImageSize(frame.width, frame.height)) return {};
  SwsContextPtr convert(sws_getContext(
      frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width, frame.height,
      AV_PIX_FMT_RGBA, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
  if (!convert) return {};
  // Rows a multiple of 64 bytes apart, as FFmpeg's converters want them; the picture is then copied
  // out of the wider buffer.
  const int stride = (frame.width * 4 + 63) / 64 * 64;
  cv::Mat wide(frame.height, stride / 4, CV_8UC4);
  uint8_t* planes[4] = {wide.data, nullptr, nullptr, nullptr};
  const int strides[4] = {stride, 0, 0, 0};
  if (sws_scale(convert.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) != frame.height)
    return {};
  return wide.colRange(0, frame.width).clone();
}

}  // namespace

DecodedImage DecodeStillWithFfmpeg(std::span<const uint8_t> bytes, const ImageLimits& limits) {
  DecodedImage image;
  const AVCodecID codec = StillCodec(bytes);
  if (codec == AV_CODEC_ID_NONE) return image;
  FramePtr frame = MakeFrame();
  if (!DecodeFrame(codec, bytes, limits, *frame, image)) return image;
  image.rgba = ToRgba(*frame);
  return image;
}

}  // namespace facereel::engine
