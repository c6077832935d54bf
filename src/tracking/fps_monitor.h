#pragma once
// A frame-rate overlay: measures the frames per second and shows them in a small box in one corner
// of the screen, with optional key-value lines under the rate and an optional console text across
// the bottom. Driven only by the engine's per-frame and GUI passes; it draws in the GUI pass, so
// recordings of the camera never contain it.
#include <map>
#include <string>

#include "engine/core/math.h"
#include "engine/scene/behaviour.h"
#include "engine/ui/gui.h"

namespace facereel {

class FpsMonitor final : public engine::Cloneable<FpsMonitor, engine::Behaviour> {
 public:
  enum class Alignment { LeftTop = 0, RightTop = 1, LeftBottom = 2, RightBottom = 3 };

  static constexpr float GUI_WIDTH = 75;
  static constexpr float GUI_HEIGHT = 30;
  static constexpr float MARGIN_X = 10;
  static constexpr float MARGIN_Y = 10;
  static constexpr float INNER_X = 8;
  static constexpr float INNER_Y = 5;
  static constexpr float GUI_CONSOLE_HEIGHT = 50;

  FpsMonitor() = default;
  FpsMonitor(const FpsMonitor& other);

  int tick = 0;
  float elapsed = 0;
  float fps = 0;
  Alignment alignment = Alignment::RightTop;
  engine::Vector2 offset{MARGIN_X, MARGIN_Y};
  bool boxVisible = true;
  float boxWidth = GUI_WIDTH;
  float boxHeight = GUI_HEIGHT;
  engine::Vector2 padding{INNER_X, INNER_Y};
  float consoleHeight = GUI_CONSOLE_HEIGHT;
  engine::LabelStyle console_labelStyle;
  float x = 0, y = 0;
  engine::Rect outer, inner;
  float console_x = 0, console_y = 0;
  engine::Rect console_outer, console_inner;
  int oldScrWidth = 0, oldScrHeight = 0;
  std::map<std::string, std::string> outputDict;
  std::string consoleText;

  void Start() override;
  void Update() override;
  void OnGUI() override;

  void Add(const std::string& key, const std::string& value) { outputDict[key] = value; }
  void Remove(const std::string& key) { outputDict.erase(key); }
  void Clear() { outputDict.clear(); }
  void LocateGUI();
  float GetAlignedX(Alignment anchor, float w) const;
  float GetAlignedY(Alignment anchor, float h) const;

  // The rate as the box shows it: "fps : " and one decimal.
  std::string FpsText() const;
};

}  // namespace facereel
