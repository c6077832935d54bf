/*
 * Builds the menu and the licence screen in code, sized to the current screen. Each scene gets a
 * controller component and a scroll view, and the texts placed under the view have their
 * rectangles relative to its content. Wrapped texts are measured before they are placed, because
 * their heights decide how far the content reaches. Button and scroll events are forwarded to the
 * controller through listeners that hold a Ref to it.
 */
#include "host/launcher_scenes.h"

#include <algorithm>

#include "engine/scene/engine.h"
#include "host/show_license.h"
#include "host/vizorel.h"

namespace facereel {

using engine::Rect;
using engine::World;

namespace {

constexpr const char* kAbout =
    "facereel puts the face from a photo onto every face of a template video and records the result, "
    "with its sound track, as an MP4.\n\n"
    "The compositor plays the template with the mask on every face it finds. Its buttons play the "
    "template again, go back, remove the mask and record a session; its toggles choose the mask and "
    "switch the face rectangles, the landmark points, the noise filter, colour correction, see-through "
    "eyes and mouth, and the filtering of faces turned away. A recording runs for the session length "
    "and is saved into the output folder; its path shows in the window.\n\n"
    "Drag this panel or use the wheel to scroll.";

// The margin is 5% of the shorter side, so turning the screen does not change it: 1080 x 1920 and
// 1920 x 1080 both give 54.
struct Layout {
  float width, height, margin;
  static Layout OfScreen() {
    auto& screen = engine::Engine::Current().screen();
    const auto w = static_cast<float>(screen.width()), h = static_cast<float>(screen.height());
    return {w, h, std::round(std::min(w, h) * 0.05f)};
  }
};

// Creates an object that carries one element. With a parent the rectangle is relative to that
// parent's element, without one it is in screen pixels.
template <class T>
T& Element(World& world, const char* name, Rect rect, engine::SceneObject* parent = nullptr) {
  auto object = world.CreateObject(name);
  if (parent) object->transform().SetParent(&parent->transform());
  auto& element = object->AddComponent<T>();
  element.rect = rect;
  return element;
}

engine::Text& TextBlock(World& world, const char* name, Rect rect, engine::SceneObject& parent,
                        engine::LabelStyle style) {
  auto& text = Element<engine::Text>(world, name, rect, &parent);
  text.style = style;
  return text;
}

// The height a wrapped text of that width takes.
float TextHeight(const std::string& text, float width, int fontSize) {
  // Width and font size must be those of the block that will show the text, or the lines wrap
  // differently and the height no longer fits. A text that wraps into 5 lines takes 5 line
  // heights.
  return engine::LineHeight(fontSize) *
         static_cast<float>(engine::LayoutLines(text, width, fontSize, true).size());
}

}  // namespace

void BuildMenuScene(World& world) {
  const Layout l = Layout::OfScreen();
  auto& menu = world.CreateObject("Vizorel")->AddComponent<Vizorel>();
  auto& view = Element<engine::ScrollRect>(
      world, "Scroll View", {l.margin, l.margin, l.width - 2 * l.margin, l.height - 2 * l.margin});
  auto& content = view.sceneObject();
  // The padding is taken off both sides: a screen 1080 wide has a view of 972 and blocks of 924.
  const float pad = 24, w = view.rect.width - 2 * pad;
  float y = pad;
  menu.exampleTitle = &TextBlock(world, "exampleTitle", {pad, y, w, 70}, content,
                                 {48, true, {1, 1, 1, 1}, engine::TextAnchor::MiddleLeft, true});
  // Each step is the height of the block above plus a gap. The title covers 24 to 94, the version
  // text starts at 114 and ends at 244, and the first button starts at 264.
  y += 90;
  menu.versionInfo =
      &TextBlock(world, "versionInfo", {pad, y, w, 130}, content, {22, true, {0.8f, 0.85f, 0.9f, 1}});
  y += 150;
  auto& open = Element<engine::Button>(world, "VideoCaptureVizorelButton", {pad, y, w, 110}, &content);
  open.label = "Open the compositor";
  open.fontSize = 34;
  y += 130;
  auto& live = Element<engine::Button>(world, "WebCamTextureVizorelButton", {pad, y, w, 110}, &content);
  live.label = "Live";
  live.fontSize = 34;
  y += 130;
  auto& licence = Element<engine::Button>(world, "ShowLicenseButton", {pad, y, w, 90}, &content);
  licence.label = "Licences and keys";
  licence.color = {0.3f, 0.3f, 0.36f, 1};
  y += 120;
  const float aboutHeight = TextHeight(kAbout, w, 26);
  TextBlock(world, "about", {pad, y, w, aboutHeight}, content, {26, true, {0.9f, 0.9f, 0.9f, 1}}).text =
      kAbout;
  y += aboutHeight + pad;
  // The extra 40 pixels make room for the "Keys" heading, which is put in front of the text below
  // but is not part of the measured string.
  const float keysHeight = TextHeight(StudioKeysText(), w, 24) + 40;
  TextBlock(world, "keys", {pad, y, w, keysHeight}, content, {24, true, {0.75f, 0.9f, 0.75f, 1}}).text =
      "Keys\n" + StudioKeysText();
  // From here y is the end of the content. Content shorter than the view counts as a full view: y
  // = 600 in a view 1000 tall gives 1000 + 500 = 1500.
  y += keysHeight + pad;
  // Room below the last line, so the whole list can be scrolled up by a good part of the view.
  view.contentHeight = std::max(y, view.rect.height) + view.rect.height * 0.5f;
  menu.scrollRect = &view;

  // The listeners belong to other objects than the menu, so each keeps its own copy of the Ref and
  // asks it again when it fires; on null the event is ignored.
  engine::Ref<Vizorel> target(&menu);
  view.onValueChanged.AddListener([target](engine::Vector2) {
    if (auto* m = target.get()) m->OnScrollRectValueChanged();
  });
  open.onClick.AddListener([target] {
    if (auto* m = target.get()) m->OnVideoCaptureVizorelButtonClick();
  });
  live.onClick.AddListener([target] {
    if (auto* m = target.get()) m->OnWebCamTextureVizorelButtonClick();
  });
  licence.onClick.AddListener([target] {
    if (auto* m = target.get()) m->OnShowLicenseButtonClick();
  });
}

void BuildLicenseScene(World& world) {
  const Layout l = Layout::OfScreen();
  auto& screen = world.CreateObject("ShowLicense")->AddComponent<ShowLicense>();
  auto& back = Element<engine::Button>(world, "BackButton", {l.margin, l.margin, 200, 80});
  back.label = "Back";
  // The button is 80 tall, which leaves a gap of 20 above the view: with a margin of 54 it ends at
  // 134 and the view starts at 154.
  const float top = l.margin + 100;
  auto& view = Element<engine::ScrollRect>(
      world, "Scroll View", {l.margin, top, l.width - 2 * l.margin, l.height - top - l.margin});
  const float pad = 20, w = view.rect.width - 2 * pad;
  const std::string text = LicenseText(engine::Engine::Current().application().version);
  const float height = TextHeight(text, w, 22);
  screen.licenseText = &TextBlock(world, "licenseText", {pad, pad, w, height}, view.sceneObject(),
                                  {22, true, {0.92f, 0.92f, 0.92f, 1}});
  // The text starts at pad, so the padding is counted above and below it: a text of 3000 makes the
  // content 3040 tall.
  view.contentHeight = height + 2 * pad;
  engine::Ref<ShowLicense> target(&screen);
  back.onClick.AddListener([target] {
    if (auto* s = target.get()) s->OnBackButtonClick();
  });
}

}  // namespace facereel
