// The launcher menu "Vizorel" and the licence screen, driven by pointer input as a person would.
#include <gtest/gtest.h>

#include "compositor/compositor_scene.h"
#include "engine/core/errors.h"
#include "engine/scene/engine.h"
#include "host/host_bridge.h"
#include "host/launcher_scenes.h"
#include "host/show_license.h"
#include "host/vizorel.h"

namespace facereel {
namespace {

using engine::Vector2;

// Counts the calls the core makes into the host.
class CallLog final : public engine::HostObject {
 public:
  std::string Call(const std::string& className, const std::string& method,
                   const std::vector<std::string>&) override {
    // The arguments are dropped and the reply is empty, so tests can compare only which methods
    // were called and in what order.
    calls.push_back(className + "." + method);
    return {};
  }
  std::vector<std::string> calls;
};

class LauncherMenuTest : public ::testing::Test {
 protected:
  explicit LauncherMenuTest(engine::RuntimePlatform platform = engine::RuntimePlatform::Desktop)
      : engine(Options(platform)) {
    // The host must be in place before the menu loads, since on Android the menu calls it while
    // loading.
    engine.host().SetHost(host);
    RegisterScenes(engine);
    // This value is static and outlives each engine, so a scroll position left by an earlier test
    // would otherwise carry over into this one.
    Vizorel::verticalNormalizedPosition = 1;
    Load(kMenuScene);
  }
  static engine::EngineOptions Options(engine::RuntimePlatform platform) {
    engine::EngineOptions o;
    o.application.platform = platform;
    return o;
  }
  void Load(const char* scene) {
    engine.sceneManager().LoadScene(scene);
    // Two frames, because a requested scene loads at the start of the next frame; the second lets
    // the new scene run once more before a test looks at it.
    engine.RunFrames(2);
  }
  // The name must belong to an object in the loaded scene that carries a T. The reference is good
  // only until that scene is replaced.
  template <class T>
  T& Find(const char* name) {
    auto* object = engine.world().Find(name);
    EXPECT_NE(object, nullptr) << name;
    return *object->GetComponent<T>();
  }
  Vector2 CentreOf(const char* name) {
    // Taken from the element's present place on the screen, so a click still lands after the
    // content has been scrolled.
    const auto r = Find<engine::UIElement>(name).ScreenRect();
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  void Click(const char* name) {
    engine.input().Click(CentreOf(name));
    // The first frame handles the click, which may ask for another scene; the second frame loads
    // it.
    engine.RunFrames(2);
  }

  // Declared before the engine, so it is built first and destroyed last, and the constructor can
  // hand it over.
  std::shared_ptr<CallLog> host = std::make_shared<CallLog>();
  engine::Engine engine;
};

TEST_F(LauncherMenuTest, ShowsTheTitleAndTheFourComponentsInOrderWithoutCallingTheHost) {
  EXPECT_EQ(Find<engine::Text>("exampleTitle").text, "Vizorel " + engine.application().version);
  const std::string line = Find<engine::Text>("versionInfo").text;
  EXPECT_EQ(line, VersionLine(engine.application()));
  // OpenCV binding with both versions, dlib, the engine, the platform with the engine's backend.
  const size_t opencv = line.find("opencv_core "), dlib = line.find(" / dlib "),
               ours = line.find(" / facereel engine "), platform = line.find(" / Linux ");
  ASSERT_NE(opencv, std::string::npos) << line;
  EXPECT_NE(line.find(" ("), std::string::npos) << line;
  // Comparing offsets checks the order of the parts without fixing the version numbers between
  // them.
  EXPECT_LT(opencv, dlib) << line;
  EXPECT_LT(dlib, ours) << line;
  EXPECT_LT(ours, platform) << line;
  EXPECT_TRUE(host->calls.empty());
}

TEST_F(LauncherMenuTest, TheButtonAndTheHostMessageLoadTheCompositor) {
  Click("VideoCaptureVizorelButton");
  EXPECT_EQ(engine.sceneManager().activeScene(), kCompositorScene);
  Load(kMenuScene);
  EXPECT_TRUE(engine.SendMessage("Vizorel", "fromandroid1", "ignored"));
  // One frame is enough here: the message asks for the scene straight away, without a click that
  // must first be handled.
  engine.Step();
  EXPECT_EQ(engine.sceneManager().activeScene(), kCompositorScene);
}

TEST_F(LauncherMenuTest, TheLiveButtonLoadsTheLiveScene) {
  Click("WebCamTextureVizorelButton");
  EXPECT_EQ(engine.sceneManager().activeScene(), kLiveScene);
}

TEST_F(LauncherMenuTest, TheScrollPositionSurvivesARoundTripThroughTheCompositor) {
  auto& view = Find<engine::ScrollRect>("Scroll View");
  // Without room to scroll, the drag below could not move the position and the test would show
  // nothing.
  ASSERT_GT(view.scrollRange(), 0);
  const Vector2 from = CentreOf("Scroll View");
  // Dragging up by 200 pixels moves towards the bottom, so the position falls from 1 towards 0.
  engine.input().Drag(from, {from.x, from.y - 200});
  engine.Step();
  const float left = view.verticalNormalizedPosition();
  EXPECT_LT(left, 1);
  // The static copy follows the view while it scrolls; it is what remains when the menu scene is
  // destroyed.
  EXPECT_FLOAT_EQ(Vizorel::verticalNormalizedPosition, left);
  Click("VideoCaptureVizorelButton");  // the button moved up with the content; it is found where it is
  ASSERT_EQ(engine.sceneManager().activeScene(), kCompositorScene);
  Load(kMenuScene);
  // Looked up anew because the earlier view went away with its scene; this one was built afresh
  // and took its position from the static value.
  EXPECT_FLOAT_EQ(Find<engine::ScrollRect>("Scroll View").verticalNormalizedPosition(), left);
}

TEST_F(LauncherMenuTest, TheLicenceScreenListsTheLibrariesAndKeysAndGoesBack) {
  Click("ShowLicenseButton");
  ASSERT_EQ(engine.sceneManager().activeScene(), kLicenseScene);
  const std::string text = Find<engine::Text>("licenseText").text;
  for (const char* part : {"facereel", "OpenCV", "dlib", "FFmpeg", "SDL", "Escape", "Space"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  EXPECT_GT(Find<engine::ScrollRect>("Scroll View").scrollRange(), 0);  // long enough to scroll
  Click("BackButton");
  EXPECT_EQ(engine.sceneManager().activeScene(), kMenuScene);
  // Opened a second time, since the button has already left the screen and Escape has to be tried
  // as a separate way back.
  Load(kLicenseScene);
  engine.input().PressKey(engine::KeyCode::Escape);
  engine.RunFrames(2);
  EXPECT_EQ(engine.sceneManager().activeScene(), kMenuScene);
}

class LauncherMenuOnThePhoneTest : public LauncherMenuTest {
 protected:
  // The base constructor loads the menu, so the call to the host has already been made when the
  // test body begins.
  LauncherMenuOnThePhoneTest() : LauncherMenuTest(engine::RuntimePlatform::Android) {}
};

TEST_F(LauncherMenuOnThePhoneTest, HandsControlToTheHostsSplashScreen) {
  // Comparing the whole list means that a second call, or one to another class, fails as well.
  EXPECT_EQ(host->calls,
            std::vector<std::string>{HostBridge::ClassName(HostBridge::kMenuSplashActivity) + ".Call"});
  EXPECT_NE(Find<engine::Text>("versionInfo").text.find(" / Android "), std::string::npos);
}

}  // namespace
}  // namespace facereel
