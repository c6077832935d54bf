/*
 * Opens the SDL window, copies finished screens into it and feeds its events to the engine. A
 * single streaming texture, held at the size of the engine's screen, links the two directions.
 * Present uploads a screen into it and lets the renderer scale it. PollEvents hands events to
 * Translate, which queues pointers and key presses in screen pixels. Both compare the screen's
 * size with the texture's and call Resize first when they differ, so that picture and pointer
 * positions use one scale.
 */
#include "desktop/sdl_presenter.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace facereel::desktop {
namespace {

using engine::KeyCode;
using engine::PointerEvent;
using engine::PointerEventType;

// Reads SDL's current error text, which a later SDL call may replace.
std::runtime_error SdlError(const std::string& what) {
  return std::runtime_error(what + ": " + SDL_GetError());
}

// Letters are mapped by their distance from SDLK_a, so this relies on KeyCode listing A to Z in
// order without gaps: SDLK_c becomes KeyCode::A + 2. Keys without a counterpart give nullopt, and
// Translate then ignores them.
std::optional<KeyCode> MapKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (key - SDLK_a));
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return KeyCode::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return KeyCode::Return;
    case SDLK_SPACE:
      return KeyCode::Space;
    case SDLK_TAB:
      return KeyCode::Tab;
    case SDLK_BACKSPACE:
      return KeyCode::Backspace;
    case SDLK_UP:
      return KeyCode::UpArrow;
    case SDLK_DOWN:
      return KeyCode::DownArrow;
    case SDLK_LEFT:
      return KeyCode::LeftArrow;
    case SDLK_RIGHT:
      return KeyCode::RightArrow;
    case SDLK_PAGEUP:
      return KeyCode::PageUp;
    case SDLK_PAGEDOWN:
      return KeyCode::PageDown;
    default:
      return std::nullopt;
  }
}

// The window's first size: the screen at its own size when the display has room for it, else
// scaled down to fit nine tenths of the display.
SDL_Point FirstWindowSize(int screenWidth, int screenHeight) {
  SDL_Rect usable{0, 0, screenWidth, screenHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, screenWidth, screenHeight};
  // The 1.0 keeps a small screen from being enlarged. The smaller ratio wins, so both sides fit: a
  // 1080 x 1920 screen on a usable area of 1920 x 1080 has ratios 1.6 and 0.506, and opens at
  // about 546 x 972.
  const double scale = std::min({1.0, 0.9 * usable.w / screenWidth, 0.9 * usable.h / screenHeight});
  return {std::max(1, static_cast<int>(screenWidth * scale)),
          std::max(1, static_cast<int>(screenHeight * scale))};
}

}  // namespace

SdlPresenter::SdlPresenter(const std::string& title, int screenWidth, int screenHeight) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw SdlError("cannot open a window");
  const SDL_Point size = FirstWindowSize(screenWidth, screenHeight);
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x, size.y,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw SdlError("cannot open a window");
  }
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  // Without a usable graphics driver the software renderer still shows the picture, only slower.
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw SdlError("cannot draw into the window");
  }
  // SDL reads this hint when a texture is created, so it has to be set before Resize makes the
  // first one.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  Resize(screenWidth, screenHeight);
}

// Frees in reverse order of creation, since the texture belongs to the renderer and the renderer
// draws into the window. SDL counts the users of a subsystem, so this quit matches the
// constructor's init and leaves video running for others that have opened it.
SdlPresenter::~SdlPresenter() {
  if (texture_) SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The last SDL user frees what SDL keeps for the process (hints, the event queue).
  if (SDL_WasInit(0) == 0) SDL_Quit();
}

unsigned long SdlPresenter::nativeWindowId() const {
  SDL_SysWMinfo info;
  // SDL fills the structure only if it carries the version of the headers it was compiled with;
  // without this line the query fails.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window_, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return static_cast<unsigned long>(info.info.x11.window);
#endif
  return 0;
}

// A texture's size is fixed when it is made, so a new screen size needs a new texture. width_ and
// height_ are set last, after the step that can throw.
void SdlPresenter::Resize(int width, int height) {
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (!texture_) throw SdlError("cannot make the window's picture");
  // The renderer letterboxes the screen into the window and maps mouse positions back to screen
  // pixels.
  SDL_RenderSetLogicalSize(renderer_, width, height);
  width_ = width;
  height_ = height;
}

bool SdlPresenter::PollEvents(engine::Input& input, int screenWidth, int screenHeight) {
  // Done before polling because SDL maps mouse positions with the logical size in force when it
  // takes in the event; with the old size, clicks would land on the wrong screen pixels.
  if (screenWidth != width_ || screenHeight != height_) Resize(screenWidth, screenHeight);
  bool open = true;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    // A close request does not stop the loop: the remaining events are still translated, and the
    // caller learns of it from the result once the queue is empty.
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE))
      open = false;
    else
      Translate(event, input);
  }
  return open;
}

void SdlPresenter::Translate(const SDL_Event& event, engine::Input& input) {
  // Mouse button and motion events already arrive in screen pixels, through the renderer's logical
  // size, so they only change type here.
  auto screenPoint = [](int x, int y) {
    return engine::Vector2{static_cast<float>(x), static_cast<float>(y)};
  };
  switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // Touches come as finger events too; the mouse copies of them are dropped.
      if (event.button.button != SDL_BUTTON_LEFT || event.button.which == SDL_TOUCH_MOUSEID) return;
      input.QueuePointer(
          PointerEvent(event.type == SDL_MOUSEBUTTONDOWN ? PointerEventType::Down : PointerEventType::Up,
                       screenPoint(event.button.x, event.button.y)));
      return;
    case SDL_MOUSEMOTION:
      if (event.motion.which == SDL_TOUCH_MOUSEID) return;
      input.QueuePointer(PointerEvent(PointerEventType::Move, screenPoint(event.motion.x, event.motion.y)));
      return;
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      // The position is asked for separately and comes in window coordinates, which the renderer
      // does not map by itself; hence the explicit conversion.
      SDL_GetMouseState(&x, &y);
      float logicalX = 0, logicalY = 0;
      SDL_RenderWindowToLogical(renderer_, x, y, &logicalX, &logicalY);
      float steps = static_cast<float>(event.wheel.y);
      // With a flipped (natural) scroll direction SDL reports the opposite sign; negating it gives
      // the same meaning on either setting.
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      input.QueuePointer(PointerEvent(PointerEventType::Wheel, {logicalX, logicalY}, {0, steps}));
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      float x = 0, y = 0;
      // The conversion takes window coordinates, so the finger's position is first multiplied by
      // the window's size: an x of 0.25 in a window 800 wide is passed on as 200.
      SDL_RenderWindowToLogical(renderer_, static_cast<int>(event.tfinger.x * static_cast<float>(w)),
                                static_cast<int>(event.tfinger.y * static_cast<float>(h)), &x, &y);
      const auto type = event.type == SDL_FINGERDOWN ? PointerEventType::Down
                        : event.type == SDL_FINGERUP ? PointerEventType::Up
                                                     : PointerEventType::Move;
      input.QueuePointer(PointerEvent(type, {x, y}, {}, static_cast<int>(event.tfinger.fingerId)));
      return;
    }
    case SDL_KEYDOWN:
      // A held key counts as one press: the repeats the system generates are dropped.
      if (event.key.repeat) return;
      if (auto key = MapKey(event.key.keysym.sym)) input.PressKey(*key);
      return;
    default:
      return;
  }
}

void SdlPresenter::Present(const cv::Mat& screen) {
  if (screen.empty() || screen.type() != CV_8UC3) return;
  if (screen.cols != width_ || screen.rows != height_) Resize(screen.cols, screen.rows);
  // The row step is passed along because a matrix may have padding or be a view into a wider one,
  // with rows not adjacent in memory.
  SDL_UpdateTexture(texture_, nullptr, screen.data, static_cast<int>(screen.step));
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // Clearing to black paints the bars beside the picture, which the copy does not cover.
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace facereel::desktop
