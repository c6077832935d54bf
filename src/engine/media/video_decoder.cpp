#include "engine/media/video_decoder.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>

#include "engine/media/ffmpeg_error.h"
#include "engine/media/media_window.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace facereel::engine {
namespace {

double Seconds(AVRational r) {
  return r.den ? static_cast<double>(r.num) / r.den : 0.0;
}

// Other streams' packets a Grab reads past before it gives up, as OpenCV's reader does.
constexpr int kMaxSkippedPackets = 1 << 9;

// Each frame thread holds pictures of its own: an 8192 x 8192 template took some 100 MB a thread. The
// threads are capped so that their pictures stay within about 256 MB; the frames decoded are the same.
int ThreadsForFrameSize(int width, int height) {
  constexpr double kPictureBudget = 256.0 * 1024 * 1024;
  const double picture = std::max(1.0, 1.5 * width * height);  // 4:2:0
  return std::max(1, static_cast<int>(kPictureBudget / picture));
}

}  // namespace

struct VideoDecoder::Impl {
  InputFormatContextPtr input;
  CodecContextPtr codec;
  AVStream* stream = nullptr;
  int streamIndex = -1;
  PacketPtr packet{av_packet_alloc()};
  FramePtr frame{av_frame_alloc()};
  FramePtr bgr{av_frame_alloc()};
  SwsContext* convert = nullptr;  // owned; sws_getCachedContext replaces it in place
  bool hasFrame = false;
  bool flushed = false;
  int rotation = 0;
  // The file's frames that this decoder gives (a registered MediaWindow): from frame `first` of the
  // file up to, not including, `end`; `next` is the file's frame the next Grab decodes.
  long long first = 0;
  std::optional<long long> end;
  long long next = 0;

  ~Impl() { sws_freeContext(convert); }

  bool Open(const std::string& path, int threads) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // The "file:" prefix keeps a name with a colon from being read as a protocol.
    const int opened = avformat_open_input(&raw, ("file:" + path).c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return false;
    input.reset(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return false;
    for (unsigned i = 0; i < input->nb_streams && streamIndex < 0; ++i)
      if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) streamIndex = static_cast<int>(i);
    if (streamIndex < 0) return false;
    stream = input->streams[streamIndex];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return false;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return false;
    codec->thread_count = std::clamp(threads, 1, ThreadsForFrameSize(codec->width, codec->height));
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
    if (const auto* matrix = reinterpret_cast<const int32_t*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
      rotation = -static_cast<int>(std::lround(av_display_rotation_get(matrix)));
      if (rotation < 0) rotation += 360;
    }
    return packet && frame && bgr;
  }

  // The frames before the window are decoded and dropped, so that the window's first frame is
  // exactly the one reading the file from its start gives.
  bool EnterWindow(const std::string& path) {
    const std::optional<MediaWindow> window = MediaWindowFor(path);
    if (!window) return true;
    first = window->FirstFrame(Fps());
    end = window->EndFrame(Fps());
    while (next < first)
      if (!Grab()) return false;
    return true;
  }

  bool Grab() {
    if (end && next >= *end) return hasFrame = false;
    if (!GrabFromFile()) return false;
    ++next;
    return true;
  }

  // Mirrors OpenCV's reader: frames the decoder still holds first, then packets, then the decoder's
  // last frames at the end of the file.
  bool GrabFromFile() {
    hasFrame = false;
    bool valid = avcodec_receive_frame(codec.get(), frame.get()) >= 0;
    int skipped = 0;
    while (!valid) {
      av_packet_unref(packet.get());
      const int read = av_read_frame(input.get(), packet.get());
      if (read == AVERROR(EAGAIN)) continue;
      if (read < 0) {
        if (flushed) return false;
        flushed = true;
        av_packet_unref(packet.get());
        if (avcodec_send_packet(codec.get(), nullptr) < 0) return false;
      } else if (packet->stream_index != streamIndex) {
        if (++skipped > kMaxSkippedPackets) return false;
        continue;
      } else if (avcodec_send_packet(codec.get(), packet.get()) < 0) {
        return false;
      }
      const int received = avcodec_receive_frame(codec.get(), frame.get());
      if (received >= 0) {
        valid = true;
      } else if (received == AVERROR_EOF || (received != AVERROR(EAGAIN) && ++skipped > kMaxSkippedPackets)) {
        return false;
      }
    }
    hasFrame = true;
    return true;
  }

  // `order`: AV_PIX_FMT_BGR24 or AV_PIX_FMT_RGB24. A frame at its own size is converted straight to
  // that order (the library writes the same values either way); a fitted one is scaled in B, G, R,
  // since the library's area scaling gives other values in R, G, B, and reordered after.
  bool Retrieve(cv::Mat& out, cv::Size fit, AVPixelFormat order) {
    if (!hasFrame || frame->format < 0) return false;
    // As OpenCV converts: at the coded size (the decoder's buffers are that large), bicubic, into a
    // buffer aligned to 32 bytes, of which the frame's own size is kept. A frame to be fitted is
    // scaled from its own size straight to the fitted one, by area.
    cv::Size stored = Turned() ? cv::Size(fit.height, fit.width) : fit;
    const bool fitted = !fit.empty() && stored.width <= codec->width && stored.height <= codec->height &&
                        stored != cv::Size(codec->width, codec->height);
    const int w = fitted ? codec->width : codec->coded_width,
              h = fitted ? codec->height : codec->coded_height;
    const int outW = fitted ? stored.width : w, outH = fitted ? stored.height : h;
    const AVPixelFormat format = fitted ? AV_PIX_FMT_BGR24 : order;
    convert = sws_getCachedContext(convert, w, h, static_cast<AVPixelFormat>(frame->format), outW, outH,
                                   format, fitted ? SWS_AREA : SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!convert) return false;
    if (bgr->width != outW || bgr->height != outH || bgr->format != format || !bgr->data[0]) {
      av_frame_unref(bgr.get());
      bgr->format = format;
      bgr->width = outW;
      bgr->height = outH;
      if (av_frame_get_buffer(bgr.get(), 32) != 0) return false;
    }
    sws_scale(convert, frame->data, frame->linesize, 0, h, bgr->data, bgr->linesize);
    if (!fitted) stored = cv::Size(codec->width, codec->height);
    const cv::Mat view(stored.height, stored.width, CV_8UC3, bgr->data[0],
                       static_cast<size_t>(bgr->linesize[0]));
    switch (rotation) {
      case 90:
        cv::rotate(view, out, cv::ROTATE_90_CLOCKWISE);
        break;
      case 180:
        cv::rotate(view, out, cv::ROTATE_180);
        break;
      case 270:
        cv::rotate(view, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
      default:
        view.copyTo(out);
    }
    if (format != order) cv::cvtColor(out, out, cv::COLOR_BGR2RGB);
    return true;
  }

  double Fps() const {
    double fps = Seconds(stream->r_frame_rate);
    if (fps < 1e-6) fps = Seconds(stream->avg_frame_rate);
    if (fps < 1e-6) fps = 1.0 / Seconds(codec->time_base);
    return fps;
  }

  long long FrameCount() const {
    const long long all = FileFrameCount();
    return std::max(0LL, std::min(all, end.value_or(all)) - first);
  }

  long long FileFrameCount() const {
    if (stream->nb_frames > 0) return stream->nb_frames;
    double seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
    if (seconds < 1e-6) seconds = static_cast<double>(stream->duration) * Seconds(stream->time_base);
    return static_cast<long long>(std::floor(seconds * Fps() + 0.5));
  }

  int64_t StartTime() const { return stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time; }

  bool SeekBefore(long long index) {
    const double fps = Fps();
    if (fps <= 0) return false;
    const AVRational frameTime = av_d2q(1.0 / fps, 1 << 20);
    const int64_t ts = StartTime() + av_rescale_q(index, frameTime, stream->time_base);
    if (av_seek_frame(input.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    avcodec_flush_buffers(codec.get());
    flushed = hasFrame = false;
    return true;
  }

  long long GrabbedFrameIndex() const {
    if (!hasFrame || frame->best_effort_timestamp == AV_NOPTS_VALUE) return -1;
    const double seconds =
        static_cast<double>(frame->best_effort_timestamp - StartTime()) * Seconds(stream->time_base);
    return std::llround(seconds * Fps());
  }

  bool Turned() const { return rotation == 90 || rotation == 270; }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;
VideoDecoder::VideoDecoder(VideoDecoder&&) noexcept = default;
VideoDecoder& VideoDecoder::operator=(VideoDecoder&&) noexcept = default;

bool VideoDecoder::Open(const std::string& path, int threads) {
  impl_ = std::make_unique<Impl>();
  if (impl_->Open(path, threads) && impl_->EnterWindow(path)) return true;
  impl_.reset();
  return false;
}

void VideoDecoder::Close() {
  impl_.reset();
}

bool VideoDecoder::IsOpen() const {
  return impl_ != nullptr;
}

bool VideoDecoder::Grab() {
  return impl_ && impl_->Grab();
}

bool VideoDecoder::SeekBefore(long long index) {
  return impl_ && impl_->SeekBefore(index);
}

long long VideoDecoder::GrabbedFrameIndex() const {
  return impl_ ? impl_->GrabbedFrameIndex() : -1;
}

bool VideoDecoder::Retrieve(cv::Mat& bgr) {
  return impl_ && impl_->Retrieve(bgr, fit_, AV_PIX_FMT_BGR24);
}

bool VideoDecoder::RetrieveRgb(cv::Mat& rgb) {
  return impl_ && impl_->Retrieve(rgb, fit_, AV_PIX_FMT_RGB24);
}

int VideoDecoder::Width() const {
  return impl_ ? (impl_->Turned() ? impl_->codec->height : impl_->codec->width) : 0;
}

int VideoDecoder::Height() const {
  return impl_ ? (impl_->Turned() ? impl_->codec->width : impl_->codec->height) : 0;
}

double VideoDecoder::Fps() const {
  return impl_ ? impl_->Fps() : 0.0;
}

long long VideoDecoder::FrameCount() const {
  return impl_ ? impl_->FrameCount() : 0;
}

bool VideoDecoder::FrameCountStated() const {
  return impl_ && impl_->stream->nb_frames > 0;
}

double VideoDecoder::TimeBase() const {
  return impl_ ? Seconds(impl_->stream->time_base) : 0.0;
}

int VideoDecoder::Rotation() const {
  return impl_ ? impl_->rotation : 0;
}

}  // namespace facereel::engine
