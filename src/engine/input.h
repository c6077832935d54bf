#pragma once
// Keys pressed by the host or a test; a key pressed before a frame is "down" during that frame.
#include <set>

namespace facereel::engine {

enum class KeyCode { Escape };

class Input {
 public:
  void PressKey(KeyCode key) { queued_.insert(key); }
  bool GetKeyDown(KeyCode key) const { return down_.count(key) > 0; }
  // Start of a frame: what was pressed since the last frame becomes down.
  void BeginFrame() {
    down_.swap(queued_);
    queued_.clear();
  }

 private:
  std::set<KeyCode> queued_, down_;
};

}  // namespace facereel::engine
