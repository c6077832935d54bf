/*
 * Counts frames in Update and, about once a second, turns the count into a rate that OnGUI draws
 * together with the key-value lines and the console text. The rectangles are worked out ahead by
 * LocateGUI and merely read while drawing, so Start has to run before the first OnGUI to place
 * them and fill in the console's style. After that they are refreshed when the screen size
 * changes.
 */
#include "tracking/fps_monitor.h"

#include <cstdio>

#include "engine/scene/engine.h"

namespace facereel {

using engine::Engine;

namespace {
// The rate and the extra lines are small print; the console uses its own, larger style.
const engine::LabelStyle kBoxText{12, false, {1, 1, 1, 1}};
}  // namespace

// Copies the settings and the texts only. The counters, the rectangles, the console style and the
// remembered screen size keep their defaults until the copy's own Start and Update fill them in.
FpsMonitor::FpsMonitor(const FpsMonitor& other)
    : engine::Cloneable<FpsMonitor, engine::Behaviour>(other),
      alignment(other.alignment),
      offset(other.offset),
      boxVisible(other.boxVisible),
      boxWidth(other.boxWidth),
      boxHeight(other.boxHeight),
      padding(other.padding),
      consoleHeight(other.consoleHeight),
      outputDict(other.outputDict),
      consoleText(other.consoleText) {}

void FpsMonitor::Start() {
  console_labelStyle = engine::LabelStyle{};
  console_labelStyle.fontSize = 32;
  console_labelStyle.bold = false;
  console_labelStyle.wordWrap = true;
  console_labelStyle.color = {1, 1, 1, 1};
  auto& screen = Engine::Current().screen();
  oldScrWidth = screen.width();
  oldScrHeight = screen.height();
  LocateGUI();
}

void FpsMonitor::Update() {
  const double frameTime = Engine::Current().clock().deltaTime();
  // The clock's first frame has no duration: counting it would show one frame too many for the
  // first second.
  if (frameTime <= 0) return;
  ++tick;
  elapsed += static_cast<float>(frameTime);
  // Dividing by the time really elapsed keeps the rate right when the last frame overshoots the
  // second: four frames of 0.3 s give 4 / 1.2 = 3.3, not 4. Until the next window closes fps keeps
  // its last value, which is 0 during the first one.
  if (elapsed >= 1) {
    fps = static_cast<float>(tick) / elapsed;
    tick = 0;
    elapsed = 0;
  }
}

float FpsMonitor::GetAlignedX(Alignment anchor, float w) const {
  const bool right = anchor == Alignment::RightTop || anchor == Alignment::RightBottom;
  // On a screen 1080 wide, a box of 75 with an offset of 10 starts at 1080 - 75 - 10 = 995.
  return right ? static_cast<float>(Engine::Current().screen().width()) - w - offset.x : offset.x;
}

float FpsMonitor::GetAlignedY(Alignment anchor, float h) const {
  const bool bottom = anchor == Alignment::LeftBottom || anchor == Alignment::RightBottom;
  return bottom ? static_cast<float>(Engine::Current().screen().height()) - h - offset.y : offset.y;
}

void FpsMonitor::LocateGUI() {
  x = GetAlignedX(alignment, boxWidth);
  y = GetAlignedY(alignment, boxHeight);
  outer = {x, y, boxWidth, boxHeight};
  inner = {x + padding.x, y + padding.y, boxWidth, boxHeight};
  const auto& screen = Engine::Current().screen();
  const auto width = static_cast<float>(screen.width()), height = static_cast<float>(screen.height());
  console_x = offset.x;
  console_y = height - consoleHeight - offset.y;
  console_outer = {console_x, console_y, width - offset.x * 2, consoleHeight};
  // The width also gives up padding.x, so the text area ends where the console box does: with
  // width 1080, offset 10 and padding 8 both end at 1070.
  console_inner = {console_x + padding.x, console_y + padding.y, width - offset.x * 2 - padding.x,
                   consoleHeight};
}

std::string FpsMonitor::FpsText() const {
  // Room for the largest finite float: 6 characters of label, 39 digits, the point with one
  // decimal, and the terminating zero make 48.
  char text[48];
  std::snprintf(text, sizeof text, "fps : %.1f", static_cast<double>(fps));
  return text;
}

void FpsMonitor::OnGUI() {
  auto& engine = Engine::Current();
  const int width = engine.screen().width(), height = engine.screen().height();
  // Only a new screen size triggers the layout here; code that changes the alignment, offset,
  // padding or box sizes after Start must call LocateGUI itself.
  if (width != oldScrWidth || height != oldScrHeight) LocateGUI();
  oldScrWidth = width;
  oldScrHeight = height;
  auto& gui = engine.gui();
  if (boxVisible) gui.Box(outer);
  gui.BeginArea(inner);
  gui.LayoutLabel(FpsText(), kBoxText);
  // The map yields its lines sorted by key, whatever order they were added in.
  for (const auto& [key, value] : outputDict) gui.LayoutLabel(key + " : " + value, kBoxText);
  gui.EndArea();
  if (!consoleText.empty()) {
    if (boxVisible) gui.Box(console_outer);
    gui.Label(console_inner, consoleText, console_labelStyle);
  }
}

}  // namespace facereel
