#pragma once
// Session-wide selection state: which mask record is chosen, whether the mask comes from the user's
// photo, and whether a template-video session runs. Starts before every other behaviour of the
// scene, which all reach it through _instace.
#include "engine/scene/behaviour.h"

namespace facereel {

class StackManger final : public engine::Cloneable<StackManger, engine::Behaviour> {
 public:
  static StackManger* _instace;

  int facemasknumber = 0;
  bool facefrompath = true;
  bool liveface = true;

  int executionOrder() const override { return -1000; }
  void Awake() override;  // registers early so scene start code can rely on it
  void Start() override;
  void OnDestroy() override;

  void OnChangeFaceMaskButtonClick() {}
  // Rebuilds the compositor's mask from the current selection.
  void OnChangeFaceMaskButtonClickVid();
};

}  // namespace facereel
