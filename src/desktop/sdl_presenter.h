#pragma once
// The desktop window: an SDL2 window that shows the engine's screen scaled to fit, with its aspect
// kept (bars fill the rest), and turns the window's mouse, touch, wheel and key events into engine
// input in screen pixels. The window can be resized; closing it ends the engine's loop.
//
// Requires a video driver SDL can open (an X or Wayland display, or SDL_VIDEODRIVER=offscreen);
// the constructor throws std::runtime_error with SDL's reason otherwise.
#include <memory>
#include <string>

#include "engine/render/presenter.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace facereel::desktop {

class SdlPresenter final : public engine::Presenter {
 public:
  SdlPresenter(const std::string& title, int screenWidth, int screenHeight);
  ~SdlPresenter() override;
  SdlPresenter(const SdlPresenter&) = delete;
  SdlPresenter& operator=(const SdlPresenter&) = delete;

  bool PollEvents(engine::Input& input, int screenWidth, int screenHeight) override;
  void Present(const cv::Mat& screen) override;

  // The window's id for the system (the X window id under X11; 0 when unknown).
  unsigned long nativeWindowId() const;

 private:
  void Translate(const SDL_Event& event, engine::Input& input);
  void Resize(int width, int height);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int width_ = 0, height_ = 0;  // of the texture: the engine's screen
};

}  // namespace facereel::desktop
