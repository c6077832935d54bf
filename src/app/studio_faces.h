#pragma once
// The studio's face numbers: each person's number drawn beside their face on the compositor's
// screen (green when replaced, grey when drawn untouched), and a click inside a face turning its
// replacing off or on. Drawn in the overlay pass, so recordings never show them.
#include "engine/core/math.h"
#include "engine/scene/behaviour.h"

namespace facereel {

class VideoCaptureVizorel;

class StudioFaceNumbers final : public engine::Cloneable<StudioFaceNumbers, engine::Behaviour> {
 public:
  void Update() override;
  void OnGUI() override;
};

// The frame's place on a screen it is fitted into (aspect kept, centred), as the compositor fits it.
engine::Rect FrameOnScreen(float frameWidth, float frameHeight, float screenWidth, float screenHeight);

// The person whose face (as last shown) contains the screen point, or 0.
int PersonAt(const VideoCaptureVizorel& compositor, engine::Vector2 screenPoint, float screenWidth,
             float screenHeight);

}  // namespace facereel
