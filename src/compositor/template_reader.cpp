#include "compositor/template_reader.h"

#include "engine/media/still_picture.h"

namespace facereel {

namespace {
// The reader decodes on its caller's thread: it only decodes when no detection worker does.
constexpr int kReaderThreads = 1;
// A jump forward by more frames than this seeks rather than decodes every frame between.
constexpr long long kSeekDistance = 24;
constexpr double kStillFps = 30;
}  // namespace

bool TemplateReader::open(const std::string& filename, int) {
  path_ = filename;
  position_ = decoded_ = 0;
  still_.release();
  decoder_.Close();
  if (engine::IsStillPicture(filename)) {
    still_ = engine::ReadUprightStill(filename);
    return !still_.empty();
  }
  return decoder_.Open(filename, kReaderThreads);
}

bool TemplateReader::isOpened() const {
  return decoder_.IsOpen() || still();
}

void TemplateReader::release() {
  decoder_.Close();
  still_.release();
  decoded_ = 0;
}

bool TemplateReader::grab() {
  if (!isOpened()) return false;
  const long long count = still() ? kStillFrames : decoder_.FrameCount();
  if (count > 0 && position_ >= count) return false;
  ++position_;
  return true;
}

bool TemplateReader::retrieve(cv::OutputArray image, int) {
  if (!isOpened() || position_ < 1) return false;
  if (still()) {
    still_.copyTo(image);
    return true;
  }
  if (!DecodeUpTo(position_ - 1)) return false;
  if (image.kind() == cv::_InputArray::MAT) return decoder_.Retrieve(image.getMatRef());
  if (!decoder_.Retrieve(frame_)) return false;
  frame_.copyTo(image);
  return true;
}

bool TemplateReader::DecodeUpTo(long long wanted) {
  if (wanted < decoded_) {
    // Reopening and decoding forward is exact where seeking by time is not.
    if (!decoder_.Open(path_, kReaderThreads)) return false;
    decoded_ = 0;
  }
  // A seek lands on a key frame at or before the one wanted; the frames' own times number them.
  if (wanted - decoded_ > kSeekDistance && decoder_.SeekBefore(wanted)) {
    for (;;) {
      if (!decoder_.Grab()) return false;
      const long long index = decoder_.GrabbedFrameIndex();
      if (index < 0 || index > wanted) {
        // No usable time on the frames: from the start, frame by frame.
        if (!decoder_.Open(path_, kReaderThreads)) return false;
        decoded_ = 0;
        break;
      }
      decoded_ = index + 1;
      if (index == wanted) return true;
    }
  }
  for (; decoded_ < wanted; ++decoded_)
    if (!decoder_.Grab()) return false;
  if (!decoder_.Grab()) return false;
  ++decoded_;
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
  if (still()) {
    switch (propId) {
      case cv::CAP_PROP_POS_FRAMES:
        return static_cast<double>(position_);
      case cv::CAP_PROP_FRAME_COUNT:
        return kStillFrames;
      case cv::CAP_PROP_FPS:
        return kStillFps;
      case cv::CAP_PROP_FRAME_WIDTH:
        return still_.cols;
      case cv::CAP_PROP_FRAME_HEIGHT:
        return still_.rows;
      default:
        return 0;
    }
  }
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
