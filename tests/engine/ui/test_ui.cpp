// User-interface elements: hit-testing, clicks, toggles, scroll views, word wrap, drawing, and the
// presenter that receives the finished screen.
#include <gtest/gtest.h>

#include "engine/render/camera.h"
#include "engine/scene/engine.h"

namespace facereel::engine {
namespace {

class UiTest : public ::testing::Test {
 protected:
  UiTest() : engine(Options()) {}
  static EngineOptions Options() {
    EngineOptions o;
    o.screenWidth = 400;
    o.screenHeight = 300;
    return o;
  }
  template <class T>
  T& Add(const char* name, Rect rect, SceneObject* parent = nullptr) {
    auto object = engine.world().CreateObject(name);
    if (parent) object->transform().SetParent(&parent->transform());
    auto& element = object->AddComponent<T>();
    element.rect = rect;
    return element;
  }

  Engine engine;
};

TEST_F(UiTest, AButtonClicksOnceForAPressAndReleaseInsideIt) {
  auto& button = Add<Button>("b", {100, 100, 120, 40});
  int clicks = 0;
  button.onClick.AddListener([&] { ++clicks; });
  struct Case {
    Vector2 down, up;
    int clicks;
  };
  const Case cases[] = {
      {{150, 120}, {150, 120}, 1},  // inside
      {{100, 100}, {219, 139}, 1},  // corners are inside
      {{99, 120}, {99, 120}, 0},    // just left of it
      {{150, 140}, {150, 140}, 0},  // just below it
      {{150, 120}, {300, 120}, 0},  // released outside
      {{300, 120}, {150, 120}, 0},  // pressed outside, released inside
  };
  for (const auto& c : cases) {
    clicks = 0;
    engine.input().QueuePointer({PointerEventType::Down, c.down});
    engine.input().QueuePointer({PointerEventType::Up, c.up});
    engine.Step();
    EXPECT_EQ(clicks, c.clicks) << "down " << c.down.x << "," << c.down.y << " up " << c.up.x << ","
                                << c.up.y;
  }
  button.interactable = false;
  clicks = 0;
  engine.input().Click({150, 120});
  engine.Step();
  EXPECT_EQ(clicks, 0);
}

TEST_F(UiTest, TheTopmostElementTakesThePressAndHiddenOnesNone) {
  auto& below = Add<Button>("below", {0, 0, 200, 200});
  auto& above = Add<Button>("above", {50, 50, 50, 50});
  std::vector<std::string> hits;
  below.onClick.AddListener([&] { hits.push_back("below"); });
  above.onClick.AddListener([&] { hits.push_back("above"); });
  engine.input().Click({60, 60});
  engine.Step();
  above.sceneObject().SetActive(false);
  engine.input().Click({60, 60});
  engine.Step();
  above.sceneObject().SetActive(true);
  above.sortingOrder = -1;  // now drawn first, so below covers it
  engine.input().Click({60, 60});
  engine.Step();
  EXPECT_EQ(hits, (std::vector<std::string>{"above", "below", "below"}));
}

TEST_F(UiTest, AToggleFlipsAndFiresOncePerClickAndAGroupKeepsOneOn) {
  auto& group = engine.world().CreateObject("group")->AddComponent<ToggleGroup>();
  auto& a = Add<Toggle>("a", {0, 0, 100, 40});
  auto& b = Add<Toggle>("b", {0, 50, 100, 40});
  auto& free = Add<Toggle>("free", {0, 100, 100, 40});
  group.Register(a);
  group.Register(b);
  a.SetIsOnWithoutNotify(true);
  std::vector<std::string> seen;
  for (auto* t : {&a, &b, &free})
    t->onValueChanged.AddListener(
        [&seen, t](bool on) { seen.push_back(t->sceneObject().name() + (on ? "+" : "-")); });

  engine.input().Click({10, 110});
  engine.Step();
  engine.input().Click({10, 110});
  engine.Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"free+", "free-"}));

  seen.clear();
  engine.input().Click({10, 60});  // b on switches a off
  engine.Step();
  engine.input().Click({10, 60});  // b stays on: a group toggle is not switched off by its own click
  engine.Step();
  EXPECT_EQ(seen, (std::vector<std::string>{"a-", "b+"}));
  EXPECT_FALSE(a.isOn());
  EXPECT_TRUE(b.isOn());
}

TEST_F(UiTest, DraggingAScrollViewMovesItsContentAndClampsAtTheEnds) {
  auto& view = Add<ScrollRect>("view", {0, 0, 200, 100});
  view.contentHeight = 300;  // 200 pixels of travel
  auto& inside = Add<Button>("inside", {10, 20, 100, 30}, &view.sceneObject());
  int clicks = 0;
  inside.onClick.AddListener([&] { ++clicks; });
  std::vector<float> positions;
  view.onValueChanged.AddListener([&](Vector2 v) { positions.push_back(v.y); });

  engine.input().Drag({50, 90}, {50, 40});  // up by 50 px: a quarter of the travel, starting on the view
  engine.Step();
  EXPECT_FLOAT_EQ(view.verticalNormalizedPosition(), 0.75f);
  EXPECT_FLOAT_EQ(inside.ScreenRect().y, 20 - 50);
  EXPECT_FALSE(positions.empty());

  engine.input().Drag({50, 95}, {50, -500});  // far past the bottom
  engine.Step();
  EXPECT_FLOAT_EQ(view.verticalNormalizedPosition(), 0.0f);
  engine.input().Drag({50, 5}, {50, 900});  // far past the top
  engine.Step();
  EXPECT_FLOAT_EQ(view.verticalNormalizedPosition(), 1.0f);

  engine.input().Drag({20, 30}, {20, 0});  // a drag that starts on the button scrolls, not clicks
  engine.Step();
  EXPECT_EQ(clicks, 0);
  EXPECT_FLOAT_EQ(view.verticalNormalizedPosition(), 0.85f);
  engine.input().Wheel({50, 50}, -1);  // one step towards the bottom
  engine.Step();
  EXPECT_FLOAT_EQ(view.verticalNormalizedPosition(), 0.85f - view.scrollSensitivity / 200);

  view.set_verticalNormalizedPosition(1);
  engine.input().Click({20, 110});  // below the view, where the content is clipped
  engine.input().Click({20, 25});
  engine.Step();
  EXPECT_EQ(clicks, 1);
}

TEST(WordWrap, BreaksBetweenWordsAtTheAreasWidth) {
  const std::string text = "the quick brown fox jumps over the lazy dog\nand then sleeps";
  const int fontSize = 24;
  for (float width : {120.0f, 200.0f, 330.0f}) {
    const auto lines = LayoutLines(text, width, fontSize, true);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(TextWidth(lines[i], fontSize), width) << lines[i];
      // A line ends where the next word would not have fitted.
      const bool paragraphEnds = lines[i].ends_with("dog");
      if (i + 1 < lines.size() && !paragraphEnds) {
        const std::string next = lines[i + 1].substr(0, lines[i + 1].find(' '));
        EXPECT_GT(TextWidth(lines[i] + " " + next, fontSize), width) << lines[i] << " | " << next;
      }
      joined += (joined.empty() ? "" : " ") + lines[i];
    }
    EXPECT_EQ(joined, "the quick brown fox jumps over the lazy dog and then sleeps");
  }
  EXPECT_EQ(LayoutLines(text, 50, fontSize, false).size(), 2u);  // without wrapping only "\n" breaks
  for (const auto& piece : LayoutLines("abcdefghijklmnopqrstuvwxyz", 60, fontSize, true))
    EXPECT_LE(TextWidth(piece, fontSize), 60);
}

TEST_F(UiTest, ElementsDrawIntoTheScreenAfterTheCameraAndRecordingsSeeNone) {
  auto cameraObject = engine.world().CreateObject("camera");
  auto& camera = cameraObject->AddComponent<Camera>();
  camera.backgroundColor = {0, 0, 1, 1};
  cv::Mat recorded;
  camera.AddFrameListener([&](const cv::Mat& image) { image.copyTo(recorded); });

  auto& half = Add<Image>("half", {0, 0, 100, 50});
  half.color = {1, 0, 0, 1};
  half.fillMethod = FillMethod::Horizontal;
  half.fillAmount = 0.5f;
  auto& quarter = Add<Image>("quarter", {200, 0, 100, 100});
  quarter.color = {0, 1, 0, 1};
  quarter.fillAmount = 0.25f;  // radial, clockwise from the top: the top-right quarter
  auto& view = Add<ScrollRect>("view", {0, 200, 400, 50});
  auto& clipped = Add<Image>("clipped", {100, 40, 50, 50}, &view.sceneObject());  // half below the view
  clipped.color = {1, 1, 1, 1};

  struct Probe {
    int x, y;
    cv::Vec3b rgb;
  };
  class Keep final : public Presenter {
   public:
    explicit Keep(cv::Mat& out) : out_(out) {}
    bool PollEvents(Input&, int, int) override { return true; }
    void Present(const cv::Mat& screen) override { screen.copyTo(out_); }
    cv::Mat& out_;
  };
  cv::Mat presented;
  engine.SetPresenter(std::make_unique<Keep>(presented));
  engine.Step();
  const cv::Vec3b red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255), white(255, 255, 255);
  const Probe probes[] = {
      {10, 10, red},     {49, 49, red},    {51, 10, blue},  {95, 40, blue},   // horizontal half
      {260, 20, green},  {290, 49, green}, {240, 20, blue}, {260, 80, blue},  // radial quarter
      {120, 245, white}, {120, 255, blue},                                    // clipped at the view
  };
  ASSERT_FALSE(presented.empty());
  for (const auto& p : probes) {
    EXPECT_EQ(presented.at<cv::Vec3b>(p.y, p.x), p.rgb) << p.x << "," << p.y;
    EXPECT_EQ(recorded.at<cv::Vec3b>(p.y, p.x), blue)
        << "the recording shows no element at " << p.x << "," << p.y;
  }
}

// A camera with a render target draws its picture straight into the target's image, and its
// listeners are shown that very image; a target of another size is passed over, and a cleared one
// leaves the camera drawing into the engine's own picture again.
TEST_F(UiTest, ACameraDrawsIntoItsRenderTargetAndShowsItToItsListeners) {
  auto cameraObject = engine.world().CreateObject("camera");
  auto& camera = cameraObject->AddComponent<Camera>();
  camera.backgroundColor = {0, 0, 1, 1};
  const uchar* seen = nullptr;
  camera.AddFrameListener([&](const cv::Mat& image) { seen = image.data; });
  cv::Mat target(300, 400, CV_8UC3, cv::Scalar::all(9)), small(30, 40, CV_8UC3, cv::Scalar::all(9));
  const cv::Mat* handedOut = &target;
  const int first = camera.SetRenderTarget([&](int, int) { return *handedOut; });
  const cv::Vec3b blue(0, 0, 255);

  engine.Step();
  EXPECT_EQ(seen, target.data);
  EXPECT_EQ(engine.cameraImage().data, target.data);
  EXPECT_EQ(
      cv::countNonZero(target.reshape(1) != cv::Mat(300, 400, CV_8UC3, cv::Scalar(0, 0, 255)).reshape(1)), 0);

  handedOut = &small;
  engine.Step();
  EXPECT_NE(seen, small.data) << "a target of another size is not drawn into";
  EXPECT_EQ(small.at<cv::Vec3b>(0, 0), cv::Vec3b(9, 9, 9));
  EXPECT_EQ(engine.cameraImage().at<cv::Vec3b>(150, 200), blue);

  handedOut = &target;
  const int second = camera.SetRenderTarget([&](int, int) { return *handedOut; });
  camera.ClearRenderTarget(first);  // an older target's token clears nothing
  engine.Step();
  EXPECT_EQ(seen, target.data);
  camera.ClearRenderTarget(second);
  engine.Step();
  EXPECT_NE(seen, target.data);
  EXPECT_EQ(engine.cameraImage().at<cv::Vec3b>(150, 200), blue);
}

// A session nobody watches records what any other does, without copying its pictures to the screen.
TEST(UnshownScreen, CamerasDrawAndAreRecordedButTheScreenIsLeftAlone) {
  EngineOptions options;
  options.screenWidth = 40;
  options.screenHeight = 30;
  options.screenShown = false;
  Engine engine(options);
  auto cameraObject = engine.world().CreateObject("camera");
  auto& camera = cameraObject->AddComponent<Camera>();
  camera.backgroundColor = {0, 0, 1, 1};
  cv::Mat recorded;
  camera.AddFrameListener([&](const cv::Mat& image) { image.copyTo(recorded); });
  engine.Step();
  const cv::Vec3b blue(0, 0, 255);
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.at<cv::Vec3b>(15, 20), blue);
  EXPECT_EQ(engine.cameraImage().at<cv::Vec3b>(15, 20), blue);
  EXPECT_NE(engine.screen().image().at<cv::Vec3b>(15, 20), blue);
}

// On a screen nobody sees, a camera nobody records or listens to draws nothing until someone does.
TEST(UnshownScreen, ACameraNobodyTakesPicturesFromDrawsNone) {
  EngineOptions options;
  options.screenWidth = 40;
  options.screenHeight = 30;
  options.screenShown = false;
  Engine engine(options);
  auto& camera = engine.world().CreateObject("camera")->AddComponent<Camera>();
  camera.backgroundColor = {0, 0, 1, 1};
  engine.Step();
  EXPECT_TRUE(engine.cameraImage().empty());
  cv::Mat recorded;
  camera.AddFrameListener([&](const cv::Mat& image) { image.copyTo(recorded); });
  engine.Step();
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded.at<cv::Vec3b>(15, 20), cv::Vec3b(0, 0, 255));
}

}  // namespace
}  // namespace facereel::engine
