#pragma once
// The immediate-mode overlay: during the GUI pass the user-interface elements and behaviours draw
// boxes, pictures and labels straight into the screen picture (after the cameras, so recordings of
// the camera do not contain them).
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace facereel::engine {

enum class TextAnchor { UpperLeft, UpperCenter, MiddleLeft, MiddleCenter };

struct LabelStyle {
  int fontSize = 14;
  bool wordWrap = false;
  Color color{1, 1, 1, 1};
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool bold = false;
};

// Height of one line of text in pixels, and the width of a text on one line.
float LineHeight(int fontSize);
float TextWidth(const std::string& text, int fontSize, bool bold = false);
// Splits text into the lines a label of that width shows: at every "\n", and with wrapping also
// between words where the next word would pass the width. A word wider than the width on its own is
// broken between characters. Requires width > 0 for wrapping.
std::vector<std::string> LayoutLines(const std::string& text, float width, int fontSize, bool wordWrap,
                                     bool bold = false);

class Gui {
 public:
  explicit Gui(cv::Mat& screen) : screen_(screen) {}

  // Everything drawn afterwards stays inside this screen rectangle (none: the whole screen).
  void SetClip(const std::optional<Rect>& clip) { clip_ = clip; }

  // A translucent dark box with a light border.
  void Box(const Rect& area);
  // A rectangle filled with a colour, blended by its alpha.
  void FillRect(const Rect& area, const Color& color);
  // A rectangle's outline.
  void Frame(const Rect& area, const Color& color, int thickness = 1);
  // An RGBA picture (8-bit, top row first) scaled into the area and blended by its alpha.
  void DrawPicture(const Rect& area, const cv::Mat& rgba);
  // Text laid out as LayoutLines does, placed by the style's alignment; clipped to the area.
  void Label(const Rect& area, const std::string& text, const LabelStyle& style = {});
  // Lays labels out top to bottom inside an area, as an automatic layout group would.
  void BeginArea(const Rect& area) { area_ = area, cursorY_ = area.y; }
  void LayoutLabel(const std::string& text, const LabelStyle& style = {});
  void EndArea() {}

 private:
  // The area in whole screen pixels, inside the screen and the clip.
  cv::Rect Visible(const Rect& area) const;

  cv::Mat& screen_;
  std::optional<Rect> clip_;
  Rect area_;
  float cursorY_ = 0;
};

}  // namespace facereel::engine
