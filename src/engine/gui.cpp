/*
 * Draws panels and text straight into the screen matrix. Box and Label first cut their area to the
 * picture and draw nothing if none of it is left; LayoutLabel passes Label what remains of the
 * current area below a moving cursor.
 */
#include "engine/gui.h"

#include <opencv2/imgproc.hpp>
#include <sstream>

namespace facereel::engine {
namespace {

// Fractions are dropped towards zero. An area wholly outside gives an empty rectangle, which
// callers must test before taking a view of the matrix.
cv::Rect Clip(const Rect& r, const cv::Mat& m) {
  return cv::Rect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width),
                  static_cast<int>(r.height)) &
         cv::Rect(0, 0, m.cols, m.rows);
}

double FontScale(int fontSize) {
  return fontSize / 30.0;
}

}  // namespace

void Gui::Box(const Rect& area) {
  if (screen_.empty()) return;
  const cv::Rect r = Clip(area, screen_);
  if (r.empty()) return;
  cv::Mat roi = screen_(r);
  roi *= 0.5;  // darken what is behind, like a translucent panel
  cv::rectangle(screen_, r, cv::Scalar(200, 200, 200), 1);
}

void Gui::Label(const Rect& area, const std::string& text, const LabelStyle& style) {
  if (screen_.empty() || text.empty()) return;
  const cv::Rect clip = Clip(area, screen_);
  if (clip.empty()) return;
  cv::Mat roi = screen_(clip);
  const double scale = FontScale(style.fontSize);
  int baseline = 0;
  const int lineHeight =
      cv::getTextSize("Ag", cv::FONT_HERSHEY_SIMPLEX, scale, 1, &baseline).height + baseline + 2;
  std::istringstream lines(text);
  std::string line;
  // putText takes the baseline, not the top, so the first line starts one text height plus 2
  // pixels down.
  int y = lineHeight - baseline;
  const cv::Scalar color(style.color.r * 255, style.color.g * 255, style.color.b * 255);
  while (std::getline(lines, line)) {
    // The origin is relative to the clipped view: an area at x = -20 gives -20 - 0 = -20, so text
    // is cut at the screen edge, not shifted.
    cv::putText(roi, line, {static_cast<int>(area.x) - clip.x, y + static_cast<int>(area.y) - clip.y},
                cv::FONT_HERSHEY_SIMPLEX, scale, color, 1, cv::LINE_AA);
    y += lineHeight;
  }
}

void Gui::LayoutLabel(const std::string& text, const LabelStyle& style) {
  int baseline = 0;
  const int h =
      cv::getTextSize("Ag", cv::FONT_HERSHEY_SIMPLEX, FontScale(style.fontSize), 1, &baseline).height;
  Label({area_.x, cursorY_, area_.width, area_.height - (cursorY_ - area_.y)}, text, style);
  cursorY_ += static_cast<float>(h + baseline + 4);
}

}  // namespace facereel::engine
