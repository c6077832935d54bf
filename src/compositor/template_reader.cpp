#include "compositor/template_reader.h"

namespace facereel {

namespace {
// The reader decodes on its caller's thread: it only decodes when no detection worker does.
constexpr int kReaderThreads = 1;
}  // namespace

bool TemplateReader::open(const std::string& filename, int) {
  path_ = filename;
  position_ = decoded_ = 0;
  return decoder_.Open(filename, kReaderThreads);
}

bool TemplateReader::isOpened() const {
  return decoder_.IsOpen();
}

void TemplateReader::release() {
  decoder_.Close();
  decoded_ = 0;
}

bool TemplateReader::grab() {
  if (!isOpened()) return false;
  const long long count = decoder_.FrameCount();
  if (count > 0 && position_ >= count) return false;
  ++position_;
  return true;
}

bool TemplateReader::retrieve(cv::OutputArray image, int) {
  if (!isOpened() || position_ < 1) return false;
  const long long wanted = position_ - 1;
  if (wanted < decoded_) {
    // Reopening and decoding forward is exact where seeking by time is not.
    if (!decoder_.Open(path_, kReaderThreads)) return false;
    decoded_ = 0;
  }
  for (; decoded_ < wanted; ++decoded_)
    if (!decoder_.Grab()) return false;
  if (!decoder_.Grab()) return false;
  ++decoded_;
  if (image.kind() == cv::_InputArray::MAT) return decoder_.Retrieve(image.getMatRef());
  if (!decoder_.Retrieve(frame_)) return false;
  frame_.copyTo(image);
  return true;
}

bool TemplateReader::read(cv::OutputArray image) {
  if (grab()) return retrieve(image);
  image.release();
  return false;
}

bool TemplateReader::set(int propId, double value) {
  if (propId != cv::CAP_PROP_POS_FRAMES || !isOpened() || value < 0) return false;
  position_ = static_cast<long long>(value);
  return true;
}

bool TemplateReader::frameCountStated() const {
  return isOpened() && decoder_.FrameCountStated();
}

double TemplateReader::get(int propId) const {
  if (!isOpened()) return 0;
  switch (propId) {
    case cv::CAP_PROP_POS_FRAMES:
      return static_cast<double>(position_);
    case cv::CAP_PROP_POS_MSEC:
      return decoder_.Fps() > 0 ? 1000.0 * static_cast<double>(position_) / decoder_.Fps() : 0;
    case cv::CAP_PROP_POS_AVI_RATIO:
      // What OpenCV's FFmpeg reader reports here: the stream's time base.
      return decoder_.TimeBase();
    case cv::CAP_PROP_FRAME_COUNT:
      return static_cast<double>(decoder_.FrameCount());
    case cv::CAP_PROP_FPS:
      return decoder_.Fps();
    case cv::CAP_PROP_FRAME_WIDTH:
      return decoder_.Width();
    case cv::CAP_PROP_FRAME_HEIGHT:
      return decoder_.Height();
    case cv::CAP_PROP_ORIENTATION_META:
      return decoder_.Rotation();
    case cv::CAP_PROP_ORIENTATION_AUTO:
      return 1;
    default:
      return 0;  // CAP_PROP_FORMAT among them, as OpenCV's reader gives it for decoded frames
  }
}

}  // namespace facereel
