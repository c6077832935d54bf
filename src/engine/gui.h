#pragma once
// The immediate-mode overlay: during the GUI pass behaviours draw boxes and labels straight into the
// screen picture (after the cameras, so recordings of the camera do not contain them).
#include <opencv2/core.hpp>
#include <string>

#include "engine/math.h"

namespace facereel::engine {

struct LabelStyle {
  int fontSize = 14;
  bool wordWrap = false;
  Color color{1, 1, 1, 1};
};

class Gui {
 public:
  explicit Gui(cv::Mat& screen) : screen_(screen) {}
  // A translucent dark box with a light border.
  void Box(const Rect& area);
  // Text from the area's top-left corner; one line per "\n"; clipped to the area.
  void Label(const Rect& area, const std::string& text, const LabelStyle& style = {});
  // Lays labels out top to bottom inside an area, as an automatic layout group would.
  void BeginArea(const Rect& area) { area_ = area, cursorY_ = area.y; }
  void LayoutLabel(const std::string& text, const LabelStyle& style = {});
  void EndArea() {}

 private:
  cv::Mat& screen_;
  Rect area_;
  float cursorY_ = 0;
};

}  // namespace facereel::engine
