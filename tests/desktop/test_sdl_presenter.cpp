// The SDL window on SDL's offscreen driver: what it shows and how window events become engine input.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/sdl_presenter.h"

namespace facereel::desktop {
namespace {

class SdlPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);      // draws into the window surface, which the test reads
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);  // and no GL driver is loaded for that surface
  }
};

TEST_F(SdlPresenterTest, ShowsTheScreenLetterboxedAndMapsClicksBackToScreenPixels) {
  SdlPresenter presenter("facereel", 100, 200);
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  SDL_SetWindowSize(window, 400, 400);  // twice the screen's height: bars of 100 px left and right
  engine::Input input;
  ASSERT_TRUE(presenter.PollEvents(input, 100, 200));
  cv::Mat screen(200, 100, CV_8UC3, cv::Scalar(10, 200, 30));
  screen(cv::Rect(0, 0, 50, 100)).setTo(cv::Scalar(250, 0, 0));  // top-left quarter red
  presenter.Present(screen);

  // The offscreen driver draws into the window's own surface.
  SDL_Surface* shown = SDL_ConvertSurfaceFormat(SDL_GetWindowSurface(window), SDL_PIXELFORMAT_RGB24, 0);
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->w, 400);
  auto at = [&](int x, int y) {
    const auto* p = static_cast<const uint8_t*>(shown->pixels) + y * shown->pitch + x * 3;
    return cv::Vec3b(p[0], p[1], p[2]);
  };
  EXPECT_EQ(at(50, 200), cv::Vec3b(0, 0, 0));  // bar
  EXPECT_EQ(at(120, 20), cv::Vec3b(250, 0, 0));
  EXPECT_EQ(at(280, 380), cv::Vec3b(10, 200, 30));
  EXPECT_EQ(at(350, 200), cv::Vec3b(0, 0, 0));
  SDL_FreeSurface(shown);

  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.button = SDL_BUTTON_LEFT;
  click.button.windowID = SDL_GetWindowID(window);
  click.button.x = 150;  // window (150, 300) is screen (25, 150)
  click.button.y = 300;
  SDL_PushEvent(&click);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_r;
  SDL_PushEvent(&key);
  ASSERT_TRUE(presenter.PollEvents(input, 100, 200));
  input.BeginFrame();
  ASSERT_EQ(input.pointerEvents().size(), 1u);
  EXPECT_EQ(input.pointerEvents()[0].type, engine::PointerEventType::Down);
  EXPECT_NEAR(input.pointerEvents()[0].position.x, 25, 1);
  EXPECT_NEAR(input.pointerEvents()[0].position.y, 150, 1);
  EXPECT_TRUE(input.GetKeyDown(engine::KeyCode::R));

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_FALSE(presenter.PollEvents(input, 100, 200));
}

}  // namespace
}  // namespace facereel::desktop
