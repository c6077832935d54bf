#include "compositor/template_reader.h"

namespace facereel {

bool TemplateReader::open(const cv::String& filename, int apiPreference) {
  path_ = filename;
  apiPreference_ = apiPreference;
  const bool opened = cv::VideoCapture::open(filename, apiPreference);
  position_ = decoded_ = 0;
  return opened;
}

void TemplateReader::release() {
  // Also called by the base class's open, as the file is reopened to move back: the position stays.
  decoded_ = 0;
  cv::VideoCapture::release();
}

bool TemplateReader::grab() {
  if (!isOpened()) return false;
  const double count = cv::VideoCapture::get(cv::CAP_PROP_FRAME_COUNT);
  if (count > 0 && static_cast<double>(position_) >= count) return false;
  ++position_;
  return true;
}

bool TemplateReader::retrieve(cv::OutputArray image, int flag) {
  if (!isOpened() || position_ < 1) return false;
  const long long wanted = position_ - 1;
  if (wanted < decoded_) {
    // Reopening and decoding forward is exact where seeking by time is not.
    if (!cv::VideoCapture::open(path_, apiPreference_)) return false;
    decoded_ = 0;
  }
  for (; decoded_ < wanted; ++decoded_)
    if (!cv::VideoCapture::grab()) return false;
  if (!cv::VideoCapture::grab()) return false;
  ++decoded_;
  return cv::VideoCapture::retrieve(image, flag);
}

bool TemplateReader::read(cv::OutputArray image) {
  if (grab()) return retrieve(image);
  image.release();
  return false;
}

bool TemplateReader::set(int propId, double value) {
  if (propId != cv::CAP_PROP_POS_FRAMES) return cv::VideoCapture::set(propId, value);
  if (!isOpened() || value < 0) return false;
  position_ = static_cast<long long>(value);
  return true;
}

double TemplateReader::get(int propId) const {
  if (propId == cv::CAP_PROP_POS_FRAMES) return static_cast<double>(position_);
  return cv::VideoCapture::get(propId);
}

}  // namespace facereel
