/*
 * Draws boxes, fills, pictures and text straight into the three-channel, red-first screen picture.
 * Float areas go through Visible, which cuts them to the clip and the screen and rounds them to
 * pixels; nothing is drawn when nothing is left. Scaling, wrapping and centring still use the
 * uncut area, so clipping hides parts without moving the rest. BeginArea has to come before
 * LayoutLabel, which places each label at a cursor and then moves it down.
 */
#include "engine/ui/gui.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace facereel::engine {
namespace {

constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;

double FontScale(int fontSize) {
  return fontSize / 30.0;
}

int Thickness(int fontSize, bool bold) {
  // Integer division keeps small text at one pixel: size 14 gives 1, or 2 in bold, and size 48
  // gives 2, or 3 in bold.
  return std::max(1, fontSize / 24) + (bold ? 1 : 0);
}

cv::Scalar Rgb(const Color& c) {
  return cv::Scalar(c.r * 255, c.g * 255, c.b * 255);
}

uint8_t Blend(uint8_t under, float over, float alpha) {
  // Moves from under towards over by alpha: 100 under 200 at 0.25 gives 125. Alpha must be within
  // 0..1 and over within 0..255, or the cast to a byte no longer holds the result.
  return static_cast<uint8_t>(std::lround(under + (over - under) * alpha));
}

// Lines of one paragraph (no "\n" in it), greedy: as many words on a line as fit.
void WrapParagraph(const std::string& paragraph, float width, int fontSize, bool bold,
                   std::vector<std::string>& out) {
  std::string line;
  size_t i = 0;
  auto fits = [&](const std::string& s) { return TextWidth(s, fontSize, bold) <= width; };
  while (i < paragraph.size()) {
    const size_t space = paragraph.find(' ', i);
    const std::string word = paragraph.substr(i, space == std::string::npos ? std::string::npos : space - i);
    i = space == std::string::npos ? paragraph.size() : space + 1;
    // Repeated spaces yield empty words, which are dropped, so a run of spaces shrinks to one when
    // lines are wrapped.
    if (word.empty()) continue;
    const std::string joined = line.empty() ? word : line + " " + word;
    if (fits(joined)) {
      line = joined;
      continue;
    }
    // The word did not fit behind the current line, so that line is finished and the word starts a
    // new one.
    if (!line.empty()) out.push_back(line);
    line.clear();
    // Too wide on its own: break between characters.
    for (char ch : word) {
      // The check for an empty line lets a single character wider than the label still take a line
      // of its own.
      if (!line.empty() && !fits(line + ch)) out.push_back(std::exchange(line, {}));
      line += ch;
    }
  }
  // Pushed even when empty, so that a blank paragraph keeps its height as one empty line.
  out.push_back(line);
}

}  // namespace

float LineHeight(int fontSize) {
  int baseline = 0;
  const cv::Size size = cv::getTextSize("Ag", kFont, FontScale(fontSize), 1, &baseline);
  return static_cast<float>(size.height + baseline + std::max(2, fontSize / 6));
}

float TextWidth(const std::string& text, int fontSize, bool bold) {
  int baseline = 0;
  return static_cast<float>(
      cv::getTextSize(text, kFont, FontScale(fontSize), Thickness(fontSize, bold), &baseline).width);
}

std::vector<std::string> LayoutLines(const std::string& text, float width, int fontSize, bool wordWrap,
                                     bool bold) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string paragraph =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (wordWrap && width > 0)
      WrapParagraph(paragraph, width, fontSize, bold, lines);
    else
      lines.push_back(paragraph);
    // Leaving only after the last piece is stored means a final "\n" adds an empty line, and an
    // empty text gives one line.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

cv::Rect Gui::Visible(const Rect& area) const {
  Rect r = area;
  if (clip_) {
    const float x0 = std::max(r.x, clip_->x), y0 = std::max(r.y, clip_->y);
    const float x1 = std::min(r.x + r.width, clip_->x + clip_->width);
    const float y1 = std::min(r.y + r.height, clip_->y + clip_->height);
    r = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
  }
  // Edges are rounded rather than the size, so neighbouring areas meet without gap or overlap: x
  // 0.4 with width 10.2 covers pixels 0 to 10, and an area starting at 10.6 begins at pixel 11.
  const int x0 = static_cast<int>(std::lround(r.x)), y0 = static_cast<int>(std::lround(r.y));
  const int x1 = static_cast<int>(std::lround(r.x + r.width)),
            y1 = static_cast<int>(std::lround(r.y + r.height));
  return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)) &
         cv::Rect(0, 0, screen_.cols, screen_.rows);
}

void Gui::Box(const Rect& area) {
  if (screen_.empty()) return;
  const cv::Rect r = Visible(area);
  if (r.empty()) return;
  // The submatrix shares its pixels with the screen, so scaling it darkens the screen itself.
  cv::Mat roi = screen_(r);
  roi *= 0.5;  // darken what is behind, like a translucent panel
  cv::rectangle(screen_, r, cv::Scalar(200, 200, 200), 1);
}

void Gui::FillRect(const Rect& area, const Color& color) {
  if (screen_.empty()) return;
  const cv::Rect r = Visible(area);
  if (r.empty() || color.a <= 0) return;
  if (color.a >= 1) {
    screen_(r).setTo(Rgb(color));
    return;
  }
  const float rgb[3] = {color.r * 255, color.g * 255, color.b * 255};
  for (int y = r.y; y < r.y + r.height; ++y) {
    uint8_t* p = screen_.ptr<uint8_t>(y) + 3 * r.x;
    for (int x = 0; x < r.width; ++x, p += 3)
      for (int c = 0; c < 3; ++c) p[c] = Blend(p[c], rgb[c], color.a);
  }
}

void Gui::Frame(const Rect& area, const Color& color, int thickness) {
  const auto t = static_cast<float>(thickness);
  FillRect({area.x, area.y, area.width, t}, color);
  FillRect({area.x, area.y + area.height - t, area.width, t}, color);
  // The sides run only between the top and bottom bars, so a translucent colour is not blended
  // twice in the corners. With height 10 and thickness 2 they are 6 high.
  FillRect({area.x, area.y + t, t, area.height - 2 * t}, color);
  FillRect({area.x + area.width - t, area.y + t, t, area.height - 2 * t}, color);
}

void Gui::DrawPicture(const Rect& area, const cv::Mat& rgba) {
  if (screen_.empty() || rgba.empty() || rgba.type() != CV_8UC4) return;
  const cv::Rect r = Visible(area);
  if (r.empty()) return;
  // The scale comes from the whole area, not the visible part, so a clipped picture is cut off
  // rather than squeezed.
  const double sx = rgba.cols / area.width, sy = rgba.rows / area.height;
  for (int y = r.y; y < r.y + r.height; ++y) {
    const int srcY = std::clamp(static_cast<int>((y + 0.5 - area.y) * sy), 0, rgba.rows - 1);
    const uint8_t* src = rgba.ptr<uint8_t>(srcY);
    uint8_t* p = screen_.ptr<uint8_t>(y) + 3 * r.x;
    for (int x = r.x; x < r.x + r.width; ++x, p += 3) {
      // Samples at the pixel's centre. The clamp matters for fractional areas: with x 0.5, width 3
      // and a picture 3 wide, screen pixel 3 gives column 3, which becomes 2.
      const int srcX = std::clamp(static_cast<int>((x + 0.5 - area.x) * sx), 0, rgba.cols - 1);
      const uint8_t* s = src + 4 * srcX;
      const float alpha = s[3] / 255.0f;
      for (int c = 0; c < 3; ++c) p[c] = Blend(p[c], s[c], alpha);
    }
  }
}

void Gui::Label(const Rect& area, const std::string& text, const LabelStyle& style) {
  if (screen_.empty() || text.empty()) return;
  const cv::Rect clip = Visible(area);
  if (clip.empty()) return;
  // Text is drawn into this view so that OpenCV crops it at the clip; positions therefore have
  // clip.x and clip.y subtracted below.
  cv::Mat roi = screen_(clip);
  const double scale = FontScale(style.fontSize);
  const int thickness = Thickness(style.fontSize, style.bold);
  const float lineHeight = LineHeight(style.fontSize);
  const auto lines = LayoutLines(text, area.width, style.fontSize, style.wordWrap, style.bold);
  const bool middle =
      style.alignment == TextAnchor::MiddleLeft || style.alignment == TextAnchor::MiddleCenter;
  const bool centred =
      style.alignment == TextAnchor::UpperCenter || style.alignment == TextAnchor::MiddleCenter;
  int baseline = 0;
  const int ascent = cv::getTextSize("A", cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline).height;
  float top = area.y;
  if (middle) top += (area.height - lineHeight * static_cast<float>(lines.size())) / 2;
  const cv::Scalar color = Rgb(style.color);
  for (size_t i = 0; i < lines.size(); ++i) {
    float left = area.x;
    if (centred) left += (area.width - TextWidth(lines[i], style.fontSize, style.bold)) / 2;
    // Centres capital letters in their row: with a line height of 20 and an ascent of 10 the
    // baseline lies 15 below the row's top, leaving 5 above and below.
    const float baselineY = top + lineHeight * static_cast<float>(i) + (lineHeight + ascent) / 2.0f;
    cv::putText(
        roi, lines[i],
        {static_cast<int>(std::lround(left)) - clip.x, static_cast<int>(std::lround(baselineY)) - clip.y},
        cv::FONT_HERSHEY_SIMPLEX, scale, color, thickness, cv::LINE_AA);
  }
}

void Gui::LayoutLabel(const std::string& text, const LabelStyle& style) {
  // The label gets what is left below the cursor. Once the cursor has passed the bottom the height
  // is negative, Visible returns an empty rectangle and nothing is drawn.
  const Rect area{area_.x, cursorY_, area_.width, area_.height - (cursorY_ - area_.y)};
  Label(area, text, style);
  cursorY_ += LineHeight(style.fontSize) *
              static_cast<float>(LayoutLines(text, area.width, style.fontSize, style.wordWrap).size());
}

}  // namespace facereel::engine
