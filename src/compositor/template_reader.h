#pragma once
// The compositor's video reader. It keeps the playing position itself and decodes only the frames that
// are retrieved, so that the position can move on without decoding while the frames come from the
// detection workers' decoder (FramePrefetch). A retrieved frame is exactly the frame that reading the
// file from its start gives: moving back reopens the file, moving forward decodes the frames between.
//
//   TemplateReader reader;  reader.open(path, cv::CAP_FFMPEG);
//   reader.grab();                 // position 1, nothing decoded
//   reader.retrieve(frame);        // frame 0, decoded now
#include <opencv2/videoio.hpp>
#include <string>

namespace facereel {

class TemplateReader final : public cv::VideoCapture {
 public:
  using cv::VideoCapture::open;
  bool open(const cv::String& filename, int apiPreference) override;
  void release() override;
  // Ensures: false at the end of the template (the frame count reached); otherwise the position
  // moves on by one frame.
  bool grab() override;
  // Ensures: the frame before the position, decoded from the file; false when the file has none.
  bool retrieve(cv::OutputArray image, int flag = 0) override;
  bool read(cv::OutputArray image) override;
  // CAP_PROP_POS_FRAMES is the reader's own position; every other property is the file's.
  bool set(int propId, double value) override;
  double get(int propId) const override;

 private:
  std::string path_;
  int apiPreference_ = cv::CAP_ANY;
  long long position_ = 0;  // the frame grab moves past next
  long long decoded_ = 0;   // the frame the decoder gives next
};

}  // namespace facereel
