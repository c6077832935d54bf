/*
 * Stores a changed toggle or scroll value before telling the listeners, so they read the new
 * state; an equal value tells nobody.
 */
#include "engine/ui.h"

#include <algorithm>

namespace facereel::engine {

void Toggle::set_isOn(bool on) {
  if (on == isOn_) return;
  isOn_ = on;
  onValueChanged.Invoke(on);
}

void ScrollRect::set_verticalNormalizedPosition(float position) {
  position = std::clamp(position, 0.0f, 1.0f);
  if (position == verticalNormalizedPosition_) return;
  verticalNormalizedPosition_ = position;
  onValueChanged.Invoke({0, position});
}

}  // namespace facereel::engine
