#include "recording/mp4_output/mp4_writer.h"

#include "recording/mp4_output/muxer_names.h"
#include "recording/mp4_output/rgb_to_yuv420.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

namespace facereel {
namespace {

using engine::CheckFFmpeg;

// Encoders that take any frame size (none of FFmpeg's AAC encoders set one) get this many samples.
constexpr int kDefaultAudioFrameSize = 1024;

AVStream* AddStream(AVFormatContext* format, const AVCodecContext* codec) {
  AVStream* stream = avformat_new_stream(format, nullptr);
  if (!stream) throw engine::FFmpegError(AVERROR(ENOMEM), "cannot add a stream to the MP4 file");
  CheckFFmpeg(avcodec_parameters_from_context(stream->codecpar, codec), "cannot describe an MP4 stream");
  stream->time_base = codec->time_base;
  return stream;
}

engine::SwsContextPtr MakeScaler(int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                 AVPixelFormat out) {
  engine::SwsContextPtr scaler(sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_RGB24, dstWidth, dstHeight, out,
                                              SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler) throw engine::FFmpegError(AVERROR(EINVAL), "cannot convert the RGB frames for the encoder");
  if (out == AV_PIX_FMT_RGB24) return scaler;
  // Full-range RGB in, limited-range BT.709 out, as the stream is tagged.
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  CheckFFmpeg(sws_setColorspaceDetails(scaler.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16),
              "cannot set the BT.709 colour conversion");
  return scaler;
}

engine::FramePtr MakeVideoFrame(const AVCodecContext* codec, AVPixelFormat format) {
  auto frame = engine::MakeFrame();
  frame->format = format;
  frame->width = codec->width;
  frame->height = codec->height;
  CheckFFmpeg(av_frame_get_buffer(frame.get(), 0), "cannot allocate a video frame");
  return frame;
}

engine::FramePtr MakeAudioFrame(const AVCodecContext* codec, int frameSize) {
  auto frame = engine::MakeFrame();
  frame->format = codec->sample_fmt;
  frame->sample_rate = codec->sample_rate;
  frame->nb_samples = frameSize;
  CheckFFmpeg(av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout), "cannot set the channel layout");
  CheckFFmpeg(av_frame_get_buffer(frame.get(), 0), "cannot allocate an audio frame");
  return frame;
}

// Header options: an index at the front of MP4 and MOV files, or, for a reader that cannot seek back
// to one, fragments of at most half a second (key frames are seconds apart), so a reader on the pipe
// is never far behind the render.
void SetHeaderOptions(const OutputFormat& output, AVDictionary** options) {
  if (output.container != Container::Mp4 && output.container != Container::Mov) return;
  if (!output.toStandardOutput) {
    av_dict_set(options, "movflags", "+faststart", 0);
    return;
  }
  av_dict_set(options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
  av_dict_set(options, "frag_duration", "500000", 0);  // microseconds
}

// The WebP muxer goes back to its file's start to set the loop count when it finishes, which a pipe
// cannot take: the whole file is made in memory first (the encoder gives it in one piece anyway).
bool RewritesItsStart(Container container) {
  return container == Container::Webp;
}

}  // namespace

MP4Writer::MP4Writer(const MP4Encoder& encoder, int frameWidth, int frameHeight, const std::string& file)
    : frameWidth_(frameWidth), frameHeight_(frameHeight) {
  engine::QuietFFmpegLog();
  const OutputFormat& output = encoder.output();
  // The "file:" prefix keeps names with a colon from being read as another protocol; the muxer
  // reopens the file by this name to move the index to the front when it finishes.
  const std::string url = "file:" + file;
  const std::string where = output.toStandardOutput ? "standard output" : file;
  AVFormatContext* raw = nullptr;
  CheckFFmpeg(avformat_alloc_output_context2(&raw, nullptr, MuxerName(output.container),
                                             output.toStandardOutput ? nullptr : url.c_str()),
              "cannot create the " + ContainerName(output.container) + " muxer");
  format_.reset(raw);
  const bool globalHeader = format_->oformat->flags & AVFMT_GLOBALHEADER;

  video_ = encoder.OpenVideoEncoder(globalHeader);
  videoStream_ = AddStream(format_.get(), video_.get());
  videoStream_->avg_frame_rate = video_->framerate;
  // Apple's players open HEVC in MP4 and MOV only under this tag.
  if (output.codec == VideoCodec::Hevc && output.container != Container::Mkv)
    videoStream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  frameSeconds_ = av_q2d(video_->time_base);
  // GIF frames go through the palette filters as RGB; the other codecs take yuv420p.
  const AVPixelFormat framesIn = output.codec == VideoCodec::Gif ? AV_PIX_FMT_RGB24 : video_->pix_fmt;
  if (output.codec == VideoCodec::Gif)
    palette_ = std::make_unique<PaletteFilter>(video_->width, video_->height, encoder.frameRate(),
                                               [this](AVFrame* frame) { EncodeVideo(frame); });
  if (frameWidth != video_->width || frameHeight != video_->height || palette_)
    scaler_ = MakeScaler(frameWidth, frameHeight, video_->width, video_->height, framesIn);
  videoFrame_ = MakeVideoFrame(video_.get(), framesIn);

  if (encoder.copiesAudio()) {
    copy_ = std::make_unique<AudioPacketCopy>(output.copyAudioFrom, format_.get());
  } else if (encoder.hasAudio()) {
    audio_ = encoder.OpenAudioEncoder(globalHeader);
    audioStream_ = AddStream(format_.get(), audio_.get());
    channels_ = audio_->ch_layout.nb_channels;
    audioFrameSize_ = audio_->frame_size > 0 ? audio_->frame_size : kDefaultAudioFrameSize;
    audioFrame_ = MakeAudioFrame(audio_.get(), audioFrameSize_);
    pendingAudio_.reserve(static_cast<size_t>(audioFrameSize_) * channels_ * 2);
  }
  packet_ = engine::MakePacket();

  if (output.toStandardOutput)
    stream_ = std::make_unique<StandardOutputStream>(format_.get(), RewritesItsStart(output.container));
  else
    CheckFFmpeg(avio_open(&format_->pb, url.c_str(), AVIO_FLAG_WRITE), "cannot open " + file);
  AVDictionary* options = nullptr;
  SetHeaderOptions(output, &options);
  const int result = avformat_write_header(format_.get(), &options);
  av_dict_free(&options);
  CheckFFmpeg(result, "cannot write the header of " + where);
  // A reader on the pipe learns what the stream holds before the first frame is encoded.
  if (stream_) stream_->Flush();
}

void MP4Writer::WriteVideo(std::span<const uint8_t> rgb, int64_t pts) {
  CheckFFmpeg(av_frame_make_writable(videoFrame_.get()), "cannot reuse the video frame");
  if (!scaler_) {
    RgbToYuv420(rgb.data(), frameWidth_ * 3, frameWidth_, frameHeight_,
                {videoFrame_->data[0], videoFrame_->linesize[0], videoFrame_->data[1],
                 videoFrame_->linesize[1], videoFrame_->data[2], videoFrame_->linesize[2]});
  } else {
    const uint8_t* const source[] = {rgb.data()};
    const int sourceStride[] = {frameWidth_ * 3};
    sws_scale(scaler_.get(), source, sourceStride, 0, frameHeight_, videoFrame_->data, videoFrame_->linesize);
  }
  videoFrame_->pts = pts;
  videoEndPts_ = pts + 1;
  if (palette_)
    palette_->Push(videoFrame_.get());
  else
    EncodeVideo(videoFrame_.get());
  if (copy_) copy_->CopyUntil(static_cast<double>(videoEndPts_) * frameSeconds_);
}

void MP4Writer::EncodeVideo(const AVFrame* frame) {
  Encode(video_.get(), videoStream_, frame);
}

void MP4Writer::WriteAudio(std::span<const float> interleaved) {
  if (!audio_) return;
  // Take at most one encoder frame at a time so the pending buffer never grows past its reserve.
  const size_t chunk = static_cast<size_t>(audioFrameSize_) * channels_;
  while (!interleaved.empty()) {
    const size_t take = std::min(chunk, interleaved.size());
    pendingAudio_.insert(pendingAudio_.end(), interleaved.begin(),
                         interleaved.begin() + static_cast<std::ptrdiff_t>(take));
    interleaved = interleaved.subspan(take);
    WritePendingAudio(false);
  }
}

void MP4Writer::WriteSilence(int64_t sampleFrames) {
  if (!audio_) return;
  while (sampleFrames > 0) {
    const int64_t take = std::min<int64_t>(sampleFrames, audioFrameSize_);
    pendingAudio_.insert(pendingAudio_.end(), static_cast<size_t>(take) * channels_, 0.0f);
    sampleFrames -= take;
    WritePendingAudio(false);
  }
}

void MP4Writer::WritePendingAudio(bool finalFrame) {
  const size_t frameValues = static_cast<size_t>(audioFrameSize_) * channels_;
  size_t consumed = 0;
  while (pendingAudio_.size() - consumed >= frameValues ||
         (finalFrame && pendingAudio_.size() - consumed >= static_cast<size_t>(channels_))) {
    const int samples =
        static_cast<int>(std::min<size_t>(audioFrameSize_, (pendingAudio_.size() - consumed) / channels_));
    CheckFFmpeg(av_frame_make_writable(audioFrame_.get()), "cannot reuse the audio frame");
    audioFrame_->nb_samples = samples;  // only the last frame is short
    FillAudioFrame(pendingAudio_.data() + consumed, samples);
    audioFrame_->pts = audioPts_;
    audioPts_ += samples;
    consumed += static_cast<size_t>(samples) * channels_;
    Encode(audio_.get(), audioStream_, audioFrame_.get());
  }
  pendingAudio_.erase(pendingAudio_.begin(), pendingAudio_.begin() + static_cast<ptrdiff_t>(consumed));
}

void MP4Writer::FillAudioFrame(const float* interleaved, int samples) {
  if (audio_->sample_fmt == AV_SAMPLE_FMT_FLT) {
    std::copy_n(interleaved, static_cast<size_t>(samples) * channels_,
                reinterpret_cast<float*>(audioFrame_->data[0]));
    return;
  }
  for (int c = 0; c < channels_; ++c) {
    auto* plane = reinterpret_cast<float*>(audioFrame_->extended_data[c]);
    for (int i = 0; i < samples; ++i) plane[i] = interleaved[static_cast<size_t>(i) * channels_ + c];
  }
}

void MP4Writer::Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
  CheckFFmpeg(avcodec_send_frame(codec, frame), "cannot encode a frame");
  for (;;) {
    const int result = avcodec_receive_packet(codec, packet_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    CheckFFmpeg(result, "cannot encode a frame");
    // The last video frame needs a duration of its own, or the file ends one frame short.
    if (packet_->duration == 0 && codec == video_.get()) packet_->duration = 1;
    av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    CheckFFmpeg(av_interleaved_write_frame(format_.get(), packet_.get()),
                "cannot write to the recording's file");
  }
}

void MP4Writer::Finish() {
  if (audio_) {
    WritePendingAudio(true);
    Encode(audio_.get(), audioStream_, nullptr);
  }
  if (palette_) palette_->Finish();
  Encode(video_.get(), videoStream_, nullptr);
  if (copy_) copy_->CopyUntil(static_cast<double>(videoEndPts_) * frameSeconds_);
  CheckFFmpeg(av_write_trailer(format_.get()), "cannot finish the recording's file");
  if (stream_)
    stream_->Finish();
  else
    CheckFFmpeg(avio_closep(&format_->pb), "cannot close the recording's file");
}

}  // namespace facereel
