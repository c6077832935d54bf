#pragma once
// A video file's frames, decoded by FFmpeg with as many threads as it is given, in the form OpenCV's
// FFmpeg reader gives them: 8-bit B, G, R, turned upright by the stream's display rotation, and bit for
// bit the same pixels. OpenCV 4.6's reader starts a decoding thread per core of the machine for every
// file it opens, whatever the process's CPU affinity, and each holds frames of its own; this one starts
// what the caller's thread budget allows (and none beyond the caller's with one thread).
//
//   VideoDecoder video;
//   if (video.Open(path, ThreadBudget::Current().decoderThreads))
//     while (video.Read(frame)) ...      // frame: CV_8UC3, B, G, R
#include <memory>
#include <opencv2/core.hpp>
#include <string>

namespace facereel::engine {

class VideoDecoder {
 public:
  VideoDecoder();
  ~VideoDecoder();
  VideoDecoder(VideoDecoder&&) noexcept;
  VideoDecoder& operator=(VideoDecoder&&) noexcept;

  // Opens the local file `path` on its first video stream; threads >= 1 decoding threads. False when
  // the file cannot be opened or has no video stream it can decode; the decoder is then closed. With
  // a MediaWindow registered for the file, the decoder gives the window's frames only: the first
  // Grab gives the file's frame at the window's start, and FrameCount counts the window's frames.
  bool Open(const std::string& path, int threads);
  void Close();
  bool IsOpen() const;

  // Decodes the next frame; false at the end of the stream or when it cannot be decoded further.
  bool Grab();
  // The frame the last successful Grab decoded, converted; false when there is none.
  bool Retrieve(cv::Mat& bgr);
  // The same frame in R, G, B order, converted so from the decoder's picture: no B, G, R copy to
  // reorder afterwards. The bytes are Retrieve's, each pixel's first and third swapped.
  bool RetrieveRgb(cv::Mat& rgb);
  // Frames whose upright size differs from `fit` (empty: none) and is larger are given at `fit`,
  // scaled by area averaging in the same step as the conversion: a frame of a huge template is never
  // held at its own size in B, G, R. Kept across Open.
  void FitFrames(cv::Size fit) { fit_ = fit; }
  bool Read(cv::Mat& bgr) { return Grab() && Retrieve(bgr); }
  // Moves to the key frame at or before frame `index` (counted from 0 at the stream's frame rate);
  // the next Grab decodes from there. False when the file cannot seek (the position is then unknown:
  // reopen it).
  bool SeekBefore(long long index);
  // The number of the frame the last Grab decoded, from its time stamp; -1 when it has none.
  long long GrabbedFrameIndex() const;

  // The stream's facts as OpenCV's FFmpeg reader reports them (0 when closed): the upright frame size,
  // the frame rate, the frame count (from the container, else from duration times rate), the time
  // base of the stream in seconds, and the display rotation in degrees clockwise (0, 90, 180, 270).
  int Width() const;
  int Height() const;
  double Fps() const;
  long long FrameCount() const;
  // Whether the container states the frame count, rather than FrameCount estimating it.
  bool FrameCountStated() const;
  double TimeBase() const;
  int Rotation() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  cv::Size fit_;
};

}  // namespace facereel::engine
