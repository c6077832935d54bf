#pragma once
// The compositor's video reader. It keeps the playing position itself and decodes only the frames that
// are retrieved, so that the position can move on without decoding while the frames come from the
// detection workers' decoder (FramePrefetch). A retrieved frame is exactly the frame that reading the
// file from its start gives: moving back reopens the file, moving forward decodes the frames between.
// It reads the file with engine::VideoDecoder on the caller's thread rather than with OpenCV's reader,
// which would start a decoding thread per core of the machine and keep them for the session; the
// frames, the frame size, rate and count are the ones OpenCV's reader gives. It offers that reader's
// operations and property numbers (cv::CAP_PROP_*), but is not one: the program does not link OpenCV's
// video module, whose libraries cost a tenth of a second at every start. Only the header's constants
// are used.
//
//   TemplateReader reader;  reader.open(path, cv::CAP_FFMPEG);
//   reader.grab();                 // position 1, nothing decoded
//   reader.retrieve(frame);        // frame 0, decoded now
//
// A still picture (JPEG, PNG, WebP, ...) opens as a template of kStillFrames frames at 30 fps, each
// the picture, upright as its EXIF orientation says: the tracker and the filters settle on the frames
// before the last, which is the composed picture. Moving forward by many frames seeks to the key frame
// before the one wanted and decodes from there.
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>

#include "engine/media/video_decoder.h"

namespace facereel {

// Frames of a still picture's template; the tracker shows a face from its seventh frame.
inline constexpr int kStillFrames = 12;

class TemplateReader final {
 public:
  // Any API preference is read as FFmpeg, the one back end that reads every template format.
  bool open(const std::string& filename, int apiPreference = cv::CAP_ANY);
  // Frames larger than `fit` are retrieved scaled down to it as they are converted (see
  // engine::VideoDecoder::FitFrames); the file's facts stay its own.
  void fitFrames(cv::Size fit) { decoder_.FitFrames(fit); }
  bool isOpened() const;
  void release();
  // Ensures: false at the end of the template (the frame count reached); otherwise the position
  // moves on by one frame.
  bool grab();
  // Ensures: the frame before the position, decoded from the file; false when the file has none.
  bool retrieve(cv::OutputArray image, int flag = 0);
  bool read(cv::OutputArray image);
  // CAP_PROP_POS_FRAMES is the reader's own position; the file's facts are read-only.
  bool set(int propId, double value);
  double get(int propId) const;
  // True when the container states the frame count; false when the count is estimated from the
  // duration (Matroska, WebM), so that ending before it says nothing about the file.
  bool frameCountStated() const;
  // Whether the template is a still picture.
  bool still() const { return !still_.empty(); }

 private:
  // Moves the decoder to the frame `wanted`, decoded, by a seek when that saves decoding; false when
  // the file gives no such frame.
  bool DecodeUpTo(long long wanted);
  cv::Mat still_;  // B, G, R: the picture of a still template
  engine::VideoDecoder decoder_;
  std::string path_;
  long long position_ = 0;  // the frame grab moves past next
  long long decoded_ = 0;   // the frame the decoder gives next
  cv::Mat frame_;           // for an output that is no matrix
};

}  // namespace facereel
