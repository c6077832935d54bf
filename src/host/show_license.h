#pragma once
// The licence screen: the licence texts of facereel and of the libraries it is built on, and the
// studio's keys. Its back button (and Escape) returns to the launcher menu.
#include <string>

#include "engine/scene/behaviour.h"
#include "engine/ui/ui.h"

namespace facereel {

class ShowLicense final : public engine::Cloneable<ShowLicense, engine::Behaviour> {
 public:
  ShowLicense() = default;
  ShowLicense(const ShowLicense& other) : engine::Cloneable<ShowLicense, engine::Behaviour>(other) {}

  engine::Ref<engine::Text> licenseText;

  void Start() override;
  void Update() override;
  void OnBackButtonClick();
};

// The text the screen shows.
std::string LicenseText(const std::string& applicationVersion);
// One line per key of the studio window: "<key>  <what it does>".
std::string StudioKeysText();

}  // namespace facereel
