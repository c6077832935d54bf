/*
 * Puts the studio's own controls on a scene that has been built. DecorateScene adds the key
 * handling, status line, frame rate display and "Open" button that every scene gets, then the
 * extras of the compositor or live scene. From then on StudioControls polls the keys each frame
 * and refreshes the widgets from Studio, while button handlers act on whichever compositor exists
 * at the click. The chosen mask lives in StackManger, which the mask toggles and NextMask both go
 * by.
 */
#include "app/studio_scenes.h"

#include "app/studio_faces.h"
#include "compositor/compositor_scene.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/audio/audio_loader.h"
#include "engine/scene/engine.h"
#include "host/stack_manger.h"
#include "host/toggle_selection.h"
#include "host/vizorel.h"
#include "tracking/fps_monitor.h"

namespace facereel {

using engine::Engine;
using engine::KeyCode;
using engine::Rect;
using engine::World;

namespace {

constexpr engine::Color kRecordRed{0.78f, 0.16f, 0.16f, 1};
constexpr engine::Color kGrey{0.3f, 0.3f, 0.36f, 1};

// Read afresh at each use and null when there is no compositor, so callers test it.
VideoCaptureVizorel* Compositor() {
  return VideoCaptureVizorel::_instace;
}

// Keys, the status line and the overlay's switch, on every scene.
class StudioControls final : public engine::Cloneable<StudioControls, engine::Behaviour> {
 public:
  // Update uses the studio without a test, so the pointer must be set before the first frame;
  // DecorateScene passes it on creation.
  explicit StudioControls(Studio* studio = nullptr) : studio_(studio) {}
  // Only the studio is carried over. A copy's widget references start empty, so it still answers
  // keys but refreshes no widgets.
  StudioControls(const StudioControls& other)
      : engine::Cloneable<StudioControls, engine::Behaviour>(other), studio_(other.studio_) {}

  engine::Ref<engine::Text> status;
  engine::Ref<FpsMonitor> fps;
  engine::Ref<engine::Button> open, record;

  void Update() override {
    auto& engine = Engine::Current();
    auto& input = engine.input();
    const std::string& scene = engine.sceneManager().activeScene();
    // Comes first, so that when it ends a recording, the status and buttons below already show
    // that in the same frame.
    studio_->Watch();
    if (scene == kMenuScene && input.GetKeyDown(KeyCode::Return))
      if (auto* menu = engine.world().Find("Vizorel"))
        menu->GetComponent<Vizorel>()->OnVideoCaptureVizorelButtonClick();
    // The compositor and the licence screen take Escape as their own back key.
    if (scene == kMenuScene && input.GetKeyDown(KeyCode::Escape)) engine.Quit();
    if (scene == kCompositorScene && input.GetKeyDown(KeyCode::Space))
      if (auto* c = Compositor()) c->playbutton();
    if (scene == kCompositorScene && input.GetKeyDown(KeyCode::M)) NextMask(engine.world());
    // The live scene's record button takes R itself.
    if (scene != kLiveScene && input.GetKeyDown(KeyCode::R)) studio_->StartRecording();
    if (input.GetKeyDown(KeyCode::F)) studio_->fpsVisible = !studio_->fpsVisible;
    if (input.GetKeyDown(KeyCode::S)) studio_->SaveScreenshot();
    if (auto* f = fps.get()) f->set_enabled(studio_->fpsVisible);
    if (auto* s = status.get()) s->text = studio_->StatusText();
    if (auto* o = open.get())
      o->sceneObject().SetActive(studio_->lastRecording() && Studio::HasPlayer() && !studio_->recording());
    // Only DecorateCompositor sets this reference; on other scenes it stays empty and the block is
    // skipped.
    if (auto* r = record.get()) {
      r->interactable = !studio_->recording();
      r->label = studio_->recording() ? "Recording" : "Record";
    }
  }

 private:
  Studio* studio_;
};

// The preview's sound: the desktop session plays no track of its own, so the window plays the
// track from the template's start, and again whenever the template starts over.
class PreviewSound final : public engine::Cloneable<PreviewSound, engine::Behaviour> {
 public:
  explicit PreviewSound(std::string location = {}) : location_(std::move(location)) {}
  // A copy takes the location alone and so loads its track and finds its starting point for
  // itself.
  PreviewSound(const PreviewSound& other)
      : engine::Cloneable<PreviewSound, engine::Behaviour>(other), location_(other.location_) {}

  void Start() override {
    // No sound: the template has none and none was given.
    if (!location_.empty() && !Engine::Current().application().isAndroid())
      request_ = std::make_shared<engine::AudioLoadRequest>(location_);
  }
  void Update() override {
    // No request means no sound was wanted. While the track loads the template may already be
    // running; Restart makes up for that by seeking.
    if (!request_ || !request_->isDone() || Engine::Current().application().isAndroid()) return;
    auto* c = Compositor();
    if (!c || !c->source) return;
    const long long position = c->TemplatePosition();
    // A position that falls, say from 299 to 0, means the template began again. An unchanged
    // position, as when the picture stands still, does not restart the track.
    if (!started_ || position < lastPosition_) Restart(*c);
    lastPosition_ = position;
  }

 private:
  void Restart(VideoCaptureVizorel& c) {
    auto* source = c.source.get();
    source->Stop();
    source->clip = request_->GetAudioClip();
    source->loop = false;
    // Frames become seconds: position 45 at 30 frames a second starts the track at 1.5 s, in step
    // with the picture even if loading took a while. Looping is off because Update restarts the
    // track when the template does.
    source->set_time(static_cast<double>(c.TemplatePosition()) / Engine::Current().clock().fps());
    source->Play();
    started_ = true;
  }

  std::string location_;
  std::shared_ptr<engine::AudioLoadRequest> request_;
  bool started_ = false;
  long long lastPosition_ = 0;
};

// Reuses the component if the object already has one, so an element that came with the scene keeps
// its state and listeners and only moves.
template <class T>
T& Place(engine::SceneObject& object, Rect rect) {
  auto* element = object.GetComponent<T>();
  if (!element) element = &object.AddComponent<T>();
  element->rect = rect;
  return *element;
}

template <class T>
T& PlaceNew(World& world, const char* name, Rect rect) {
  return Place<T>(*world.CreateObject(name), rect);
}

engine::Button& ButtonAt(World& world, const char* name, Rect rect, const char* label,
                         std::function<void()> onClick) {
  auto& button = PlaceNew<engine::Button>(world, name, rect);
  button.label = label;
  button.fontSize = 24;
  button.onClick.AddListener(std::move(onClick));
  return button;
}

// Calls a compositor operation if the compositor is still there.
std::function<void()> OnCompositor(void (VideoCaptureVizorel::*operation)()) {
  // The compositor is looked up at the click, not when the button is made, so the handler holds no
  // pointer that could go stale.
  return [operation] {
    if (auto* c = Compositor()) (c->*operation)();
  };
}

void AddIndicators(World& world, float frameTop, float frameBottom, float width) {
  const std::pair<const char*, std::pair<const char*, float>> indicators[] = {
      {"loading", {"Loading...", frameTop + 10}},
      {"saveloading", {"Recording, the file is saved at the end", frameBottom - 60}}};
  // On a 1080 x 1920 screen the frame area runs from 555 to 1365, which puts the first text at 565
  // and the second at 1305, both over the picture.
  for (const auto& [name, what] : indicators) {
    auto* object = world.Find(name);
    if (!object) {
      for (auto& o : world.objects())
        if (o->name() == name) object = o.get();  // indicators start hidden
    }
    if (!object) continue;
    auto& text = Place<engine::Text>(*object, {0, what.second, width, 50});
    text.text = what.first;
    text.style = {32, false, {1, 0.95f, 0.6f, 1}, engine::TextAnchor::MiddleCenter, true};
  }
}

// Goes through the whole object list, so it also finds hidden objects, which the world's Find
// passes over. The first of several equal names wins.
engine::SceneObject* FindAny(World& world, const char* name) {
  for (auto& o : world.objects())
    if (o->name() == name) return o.get();
  return nullptr;
}

void AddOptionToggles(World& world, VideoCaptureVizorel& compositor, float top, float width) {
  struct Option {
    const char* object;
    const char* label;
  };
  const Option shown[] = {
      {"displayFaceRectsToggle", "Face rectangles"},
      {"displayDebugFacePointsToggle", "Landmark points"},
      {"enableNoiseFilterToggle", "Noise filter"},
      {"enableColorCorrectionToggle", "Colour correction"},
      {"filterNonFrontalFacesToggle", "Hide turned faces"},
      {"useDlibFaceDetecterToggle", "dlib detector"},
  };
  const float column = (width - 60) / 2, rowHeight = 64, gap = 10;
  int i = 0;
  // With a width of 1080 a column is 510 wide, so index 3 lands in the second row at x 550, 74
  // below the top.
  auto slot = [&](int index) {
    const int row = index / 2;  // two to a row
    return Rect{20 + static_cast<float>(index % 2) * (column + 20),
                top + static_cast<float>(row) * (rowHeight + gap), column, rowHeight};
  };
  // These toggles belong to the scene and are only placed and labelled here. The index advances
  // only for those found, so an absent one leaves no gap.
  for (const auto& o : shown) {
    auto* object = FindAny(world, o.object);
    if (!object) continue;
    auto& toggle = Place<engine::Toggle>(*object, slot(i++));
    toggle.label = o.label;
  }
  // The see-through cuts are made into the mask's alpha texture when a session is set up, so they
  // take effect through a new set-up of the preview.
  engine::Ref<VideoCaptureVizorel> target(&compositor);
  const std::pair<const char*, bool VideoCaptureVizorel::*> cuts[] = {
      {"See-through eyes", &VideoCaptureVizorel::makeBothEyesTransparent},
      {"See-through mouth", &VideoCaptureVizorel::makeMouthTransparent}};
  for (const auto& [label, option] : cuts) {
    auto& toggle = PlaceNew<engine::Toggle>(world, label, slot(i++));
    toggle.label = label;
    // Set without notice and before the listener is added, so showing the present value does not
    // set up the preview again.
    toggle.SetIsOnWithoutNotify(compositor.*option);
    // The init-capture copies the member pointer, since C++17 does not let a lambda capture a
    // structured binding by name.
    toggle.onValueChanged.AddListener([target, option = option](bool on) {
      auto* c = target.get();
      if (!c || Engine::Current().application().isAndroid()) return;
      c->*option = on;
      // Has to follow the assignment, because the set-up reads the option.
      c->Run();
    });
  }
}

void AddMaskChoice(World& world, VideoCaptureVizorel& compositor, Rect row) {
  auto& group = world.CreateObject("MaskToggleGroup")->AddComponent<engine::ToggleGroup>();
  const int count = static_cast<int>(compositor.faceMaskDatas.size());
  // Toggles share the row but grow no wider than 170: in a row of 1040, three masks get 170 each
  // and eight get 121.25.
  const float width =
      std::min(170.0f, (row.width - 10 * static_cast<float>(count - 1)) / static_cast<float>(count));
  const int chosen = StackManger::_instace ? StackManger::_instace->facemasknumber : 0;
  for (int i = 0; i < count; ++i) {
    // Names and labels count from 1, while the index given to the selection behaviour counts from
    // 0. NextMask finds toggles by this name, so the two must change together.
    const std::string name = "MaskToggle" + std::to_string(i + 1);
    auto object = world.CreateObject(name);
    auto& toggle = Place<engine::Toggle>(
        *object, {row.x + static_cast<float>(i) * (width + 10), row.y, width, row.height});
    toggle.label = "Mask " + std::to_string(i + 1);
    // Done quietly and before the selection behaviour is attached, so building the row marks the
    // current mask without picking it again.
    toggle.SetIsOnWithoutNotify(i == chosen);
    group.Register(toggle);
    object->AddComponent<ToggleSelection_vid>().m_Text = i;
  }
}

void DecorateCompositor(World& world, Studio& studio, StudioControls& controls) {
  auto* quad = world.Find(kCompositorScene);
  auto* compositor = quad ? quad->GetComponent<VideoCaptureVizorel>() : nullptr;
  // Without a compositor there is nothing for these controls to act on, so the scene keeps just
  // the common ones.
  if (!compositor) return;
  auto& screen = Engine::Current().screen();
  const auto width = static_cast<float>(screen.width()), height = static_cast<float>(screen.height());
  // The controls keep to the top and bottom of the screen: a 4:3 template, fitted to the width of a
  // portrait screen, shows between them.
  const float optionsTop = height - 4 * 74 - 10;
  // A 4:3 picture is three quarters as high as wide, hence three eighths either side of the
  // middle: 555 to 1365 on a 1080 x 1920 screen. The eight options fill four rows of 74 from 1614,
  // clear of it.
  const float frameTop = height / 2 - width * 3 / 8, frameBottom = height / 2 + width * 3 / 8;
  // Five buttons with margins of 20 and gaps of 8: 201.6 each at a width of 1080.
  const float buttonWidth = (width - 40 - 4 * 8) / 5;
  auto slot = [&](int i) {
    return Rect{20 + static_cast<float>(i) * (buttonWidth + 8), 50, buttonWidth, 76};
  };
  ButtonAt(world, "BackButton", slot(0), "Back", OnCompositor(&VideoCaptureVizorel::OnBackButtonClick))
      .color = kGrey;
  if (auto* play = FindAny(world, "play")) {
    auto& button = Place<engine::Button>(*play, slot(1));
    button.label = "Play";
    button.fontSize = 24;
    button.onClick.AddListener(OnCompositor(&VideoCaptureVizorel::playbutton));
  }
  ButtonAt(world, "RemoveMaskButton", slot(2), "No mask",
           OnCompositor(&VideoCaptureVizorel::OnRemoveFaceMaskButtonClick));
  ButtonAt(world, "NextMaskButton", slot(3), "Next mask", [] { NextMask(Engine::Current().world()); });
  if (auto* recordObject = FindAny(world, "RecordButton")) {
    auto& record = Place<engine::Button>(*recordObject, slot(4));
    record.color = kRecordRed;
    record.fontSize = 24;
    record.onClick.AddListener([&studio] { studio.StartRecording(); });
    // Lets StudioControls disable and relabel the button while a recording runs.
    controls.record = &record;
  }
  // The row starts at 200, just under the status line, which ends at 196.
  AddMaskChoice(world, *compositor, {20, 200, width - 40, 56});
  AddIndicators(world, frameTop, frameBottom, width);
  AddOptionToggles(world, *compositor, optionsTop, width);
  // An empty audio location is fine here: PreviewSound then loads nothing and stays silent.
  world.CreateObject("PreviewSound")->AddComponent<PreviewSound>(studio.request().audio);
  world.CreateObject("StudioFaceNumbers")->AddComponent<StudioFaceNumbers>();
}

// The live scene's way back, as on the compositor, with the keys it takes.
void DecorateLive(World& world) {
  const float width = static_cast<float>(Engine::Current().screen().width());
  // The width works out the same as a compositor button's, so Back has the same place and size on
  // both scenes.
  ButtonAt(world, "BackButton", {20, 50, (width - 72) / 5, 76}, "Back",
           OnCompositor(&VideoCaptureVizorel::OnBackButtonClick))
      .color = kGrey;
  auto& hint = PlaceNew<engine::Text>(world, "LiveHint", {20, 200, width - 40, 40});
  hint.text = "Escape or Back: menu    R: record, R again: stop";
  hint.style = {17, false, {0.95f, 0.95f, 0.95f, 1}, engine::TextAnchor::MiddleLeft};
  hint.sortingOrder = 10;
}

}  // namespace

void NextMask(World& world) {
  auto* state = StackManger::_instace;
  auto* c = Compositor();
  // With one mask there is no next one: the mask shown stays (and its toggle with it).
  if (!state || !c || c->faceMaskDatas.size() < 2) return;
  // Wraps round: with three masks, index 2 is followed by 0, whose toggle is "MaskToggle1".
  const int next = (state->facemasknumber + 1) % static_cast<int>(c->faceMaskDatas.size());
  auto* object = world.Find("MaskToggle" + std::to_string(next + 1));
  auto* toggle = object ? object->GetComponent<engine::Toggle>() : nullptr;
  // Going through the toggle keeps the row in step with the mask shown. A toggle that is missing,
  // or already on and so would report no change, leaves the work to the direct way below.
  if (toggle && !toggle->isOn()) {
    toggle->set_isOn(true);  // its selection behaviour picks the mask and builds it
    return;
  }
  // The call below takes no arguments, so the mask number and the flag must be set before it.
  state->facemasknumber = next;
  state->facefrompath = false;
  state->OnChangeFaceMaskButtonClickVid();
}

// The studio has to outlive the scene: the behaviour keeps a pointer to it and the button handlers
// a reference. The controls object is made first because the later steps fill in its references.
void DecorateScene(const std::string& scene, World& world, Studio& studio) {
  auto& controls = world.CreateObject("StudioControls")->AddComponent<StudioControls>(&studio);
  auto& fps = world.CreateObject("FpsMonitor")->AddComponent<FpsMonitor>();
  fps.set_enabled(studio.fpsVisible);
  controls.fps = &fps;
  const float width = static_cast<float>(Engine::Current().screen().width());
  auto& status = PlaceNew<engine::Text>(world, "StudioStatus", {20, 132, width - 200, 64});
  status.style = {17, true, {0.95f, 0.95f, 0.95f, 1}, engine::TextAnchor::MiddleLeft};
  status.sortingOrder = 10;
  controls.status = &status;
  auto& open = ButtonAt(world, "OpenRecordingButton", {width - 170, 136, 150, 56}, "Open",
                        [&studio] { studio.OpenLastRecording(); });
  // Hidden at first; StudioControls shows it through the stored reference once there is a
  // recording that can be opened.
  open.sceneObject().SetActive(false);
  controls.open = &open;
  if (scene == kCompositorScene) DecorateCompositor(world, studio, controls);
  if (scene == kLiveScene) DecorateLive(world);
}

}  // namespace facereel
