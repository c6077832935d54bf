/*
 * Places, draws and hit-tests user-interface elements, and turns clicks, drags and wheel steps
 * into state changes with events. An element's rect is relative to its nearest ancestor element,
 * so ScreenRect and ClipRect climb the transform hierarchy on every call, and drawing and Contains
 * both build on ScreenRect. Toggles and scroll views store their new state before invoking
 * listeners. Drags and wheel steps share MoveContentTo, which converts a pixel offset into the
 * normalized position.
 */
#include "engine/ui/ui.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>

#include "engine/scene/scene_object.h"

namespace facereel::engine {
namespace {

constexpr Color kPanel{0.1f, 0.1f, 0.12f, 0.72f};
constexpr Color kBorder{0.85f, 0.85f, 0.9f, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kTick{0.3f, 0.85f, 0.45f, 1};

Rect Intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool Inside(const Rect& r, Vector2 p) {
  // The right and bottom edges are excluded, so a point on the border of two adjoining rectangles
  // belongs to just one.
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

// The nearest ancestor object's element, if any.
const UIElement* ParentElement(const Component& c) {
  // Objects without an element are stepped over, so plain grouping objects add no offset of their
  // own.
  for (Transform* t = c.transform().parent(); t; t = t->parent())
    if (auto* e = t->sceneObject().GetComponent<UIElement>()) return e;
  return nullptr;
}

// The sprite's cut of its texture as RGBA, top row first.
cv::Mat SpritePixels(const Sprite& sprite) {
  const Texture& t = *sprite.texture;
  const int type = t.format() == TextureFormat::RGBA32  ? CV_8UC4
                   : t.format() == TextureFormat::RGB24 ? CV_8UC3
                                                        : CV_8UC1;
  // Wraps the texture's own memory without copying. The flip below writes to a separate picture,
  // which keeps the texture unchanged.
  const cv::Mat stored(t.height(), t.width(), type, const_cast<uint8_t*>(t.GetRawTextureData().data()));
  cv::Mat upright;
  cv::flip(stored, upright, 0);
  const int code = type == CV_8UC4 ? -1 : type == CV_8UC3 ? cv::COLOR_RGB2RGBA : cv::COLOR_GRAY2RGBA;
  if (code >= 0) cv::cvtColor(upright, upright, code);
  // Sprite rectangles count y upwards from the texture's bottom, as texture coordinates do.
  cv::Rect cut(static_cast<int>(sprite.rect.x),
               static_cast<int>(t.height() - sprite.rect.y - sprite.rect.height),
               static_cast<int>(sprite.rect.width), static_cast<int>(sprite.rect.height));
  // After the y turn, a rect with y 10 and height 30 in a texture 100 high starts at row 60. Parts
  // outside the texture are cut off, and if nothing remains the whole texture is used.
  cut &= cv::Rect(0, 0, upright.cols, upright.rows);
  if (cut.empty()) return upright;
  return upright(cut).clone();
}

bool Filled(FillMethod method, float fill, int x, int y, int w, int h) {
  if (fill >= 1) return true;
  if (fill <= 0) return false;
  switch (method) {
    case FillMethod::Horizontal:
      // Pixel centres decide: at width 4 and fill 0.5, columns 0 and 1 (0.125 and 0.375) are
      // filled and column 2 (0.625) is not.
      return (x + 0.5f) / static_cast<float>(w) <= fill;
    case FillMethod::Vertical:
      // Fills from the bottom up, as y counts downwards: at height 4 the last row gives 0.125.
      return (h - y - 0.5f) / static_cast<float>(h) <= fill;
    case FillMethod::Radial360: {
      const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
      double angle = std::atan2(dx, -dy);  // 0 at the top, growing clockwise
      // Angles on the left half come out negative; adding a full turn makes straight left 0.75 of
      // the circle instead of -0.25.
      if (angle < 0) angle += 2 * std::numbers::pi;
      return angle / (2 * std::numbers::pi) <= fill;
    }
  }
  return true;
}

}  // namespace

Rect UIElement::ScreenRect() const {
  Rect r = rect;
  for (const UIElement* e = ParentElement(*this); e; e = ParentElement(*e)) {
    r.x += e->rect.x;
    r.y += e->rect.y;
    // Scrolling shifts the content up: a child at y 50 in a view at y 100 with offset 30 lands at
    // 120.
    if (auto* view = dynamic_cast<const ScrollRect*>(e)) r.y -= view->contentOffset();
  }
  return r;
}

std::optional<Rect> UIElement::ClipRect() const {
  std::optional<Rect> clip;
  for (const UIElement* e = ParentElement(*this); e; e = ParentElement(*e)) {
    if (!dynamic_cast<const ScrollRect*>(e)) continue;
    const Rect view = e->ScreenRect();
    // Nested scroll views narrow the clip step by step, so what remains is visible through all of
    // them. Without a scroll view above, the result stays empty, meaning no clip.
    clip = clip ? Intersect(*clip, view) : view;
  }
  return clip;
}

bool UIElement::Contains(Vector2 p) const {
  if (!placed() || !sceneObject().activeInHierarchy()) return false;
  if (!Inside(ScreenRect(), p)) return false;
  // An element scrolled out of its view still has a screen rectangle, so without this test it
  // would take clicks where it cannot be seen.
  const auto clip = ClipRect();
  return !clip || Inside(*clip, p);
}

void Button::Draw(Gui& gui) const {
  const Rect r = ScreenRect();
  Color fill = color;
  if (!interactable) fill = {0.35f, 0.35f, 0.38f, 1};
  gui.FillRect(r, fill);
  gui.Frame(r, kBorder, 2);
  gui.Label(r, label, {fontSize, true, kWhite, TextAnchor::MiddleCenter});
}

void Button::OnPointerClick() {
  if (interactable) onClick.Invoke();
}

void ToggleGroup::Register(Toggle& toggle) {
  toggles_.emplace_back(&toggle);
  toggle.group = this;
}

void ToggleGroup::NotifyToggleOn(const Toggle& on) {
  for (auto& ref : toggles_)
    if (Toggle* t = ref.get(); t && t != &on) t->set_isOn(false);
}

void Toggle::set_isOn(bool on) {
  if (on == isOn_) return;
  // Stored before anyone is told, so listeners of the toggles being switched off already see this
  // one on. With A on and B switched on, A's false event comes before B's true event.
  isOn_ = on;
  if (on)
    if (auto* g = group.get()) g->NotifyToggleOn(*this);
  onValueChanged.Invoke(on);
}

void Toggle::OnPointerClick() {
  if (!interactable) return;
  // Only clicks respect allowSwitchOff. The check cannot move into set_isOn, because the group
  // switches its other toggles off through that method.
  if (isOn_ && group && !group->allowSwitchOff) return;
  set_isOn(!isOn_);
}

void Toggle::Draw(Gui& gui) const {
  const Rect r = ScreenRect();
  gui.FillRect(r, kPanel);
  // The box leaves at least 4 pixels above and below and stops growing at 30: height 24 gives 16,
  // height 40 gives 30.
  const float box = std::min(r.height - 8, 30.0f);
  const Rect check{r.x + 6, r.y + (r.height - box) / 2, box, box};
  gui.FillRect(check, isOn_ ? kTick : Color{0.2f, 0.2f, 0.22f, 1});
  gui.Frame(check, kBorder, 2);
  const Rect text{check.x + box + 8, r.y, r.width - box - 16, r.height};
  gui.Label(text, label,
            {fontSize, false, interactable ? kWhite : Color{0.6f, 0.6f, 0.6f, 1}, TextAnchor::MiddleLeft});
}

void Image::Draw(Gui& gui) const {
  const Rect r = ScreenRect();
  const int w = static_cast<int>(std::lround(r.width)), h = static_cast<int>(std::lround(r.height));
  if (w <= 0 || h <= 0) return;
  const Key key{sprite && sprite->texture ? sprite->texture.get() : nullptr, w, h, fillAmount, fillMethod};
  // The picture is remade only when what it shows changes, not every frame.
  if (picture_.empty() || key.texture != pictureKey_.texture || key.width != pictureKey_.width ||
      key.height != pictureKey_.height || key.fill != pictureKey_.fill || key.method != pictureKey_.method) {
    if (key.texture) {
      cv::resize(SpritePixels(*sprite), picture_, {w, h}, 0, 0, cv::INTER_AREA);
    } else {
      picture_.create(h, w, CV_8UC4);
      // Without a texture the element becomes a plain block, as the multiplication below turns
      // white into its colour.
      picture_.setTo(cv::Scalar::all(255));
    }
    for (int y = 0; y < h; ++y) {
      auto* p = picture_.ptr<uint8_t>(y);
      for (int x = 0; x < w; ++x, p += 4) {
        p[0] = static_cast<uint8_t>(p[0] * color.r);
        p[1] = static_cast<uint8_t>(p[1] * color.g);
        p[2] = static_cast<uint8_t>(p[2] * color.b);
        // Alpha 0 outside the filled part makes DrawPicture leave the screen unchanged there.
        p[3] = Filled(fillMethod, fillAmount, x, y, w, h) ? static_cast<uint8_t>(p[3] * color.a) : 0;
      }
    }
    pictureKey_ = key;
  }
  gui.DrawPicture(r, picture_);
}

void Text::Draw(Gui& gui) const {
  gui.Label(ScreenRect(), text, style);
}

float ScrollRect::scrollRange() const {
  return std::max(0.0f, contentHeight - rect.height);
}

void ScrollRect::set_verticalNormalizedPosition(float position) {
  position = std::clamp(position, 0.0f, 1.0f);
  if (position == verticalNormalizedPosition_) return;
  verticalNormalizedPosition_ = position;
  onValueChanged.Invoke({0, position});
}

void ScrollRect::MoveContentTo(float offset) {
  const float range = scrollRange();
  // Content that fits has nothing to scroll, and a zero range would be divided by below.
  if (range <= 0) return;
  // Position 1 is the top and 0 the bottom: with a range of 200, offset 50 gives 0.75.
  set_verticalNormalizedPosition(1 - std::clamp(offset, 0.0f, range) / range);
}

void ScrollRect::DragBy(float dy) {
  // A downward drag lowers the offset, which moves the content down along with the pointer.
  MoveContentTo(contentOffset() - dy);
}

void ScrollRect::ScrollBy(float wheelSteps) {
  MoveContentTo(contentOffset() - wheelSteps * scrollSensitivity);
}

void ScrollRect::Draw(Gui& gui) const {
  const Rect r = ScreenRect();
  gui.FillRect(r, kPanel);
  gui.Frame(r, {0.5f, 0.5f, 0.55f, 1}, 1);
  const float range = scrollRange();
  if (range <= 0) return;
  // The scroll bar: its thumb shows which part of the content is in view.
  const float thumb = std::max(24.0f, r.height * r.height / contentHeight);
  // The thumb travels only through the height it leaves free, so it touches the top at position 1
  // and the bottom at 0.
  const float y = r.y + (r.height - thumb) * (1 - verticalNormalizedPosition_);
  gui.FillRect({r.x + r.width - 8, y, 6, thumb}, {0.8f, 0.8f, 0.85f, 0.8f});
}

}  // namespace facereel::engine
