#include "engine/scene/engine.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "engine/core/log.h"
#include "engine/core/thread_budget.h"
#include "engine/render/camera.h"

namespace facereel::engine {
namespace {
Engine* current = nullptr;
}  // namespace

Engine::Engine(EngineOptions options)
    : clock_(options.clockMode, options.fps),
      screen_(options.screenWidth, options.screenHeight),
      application_(std::move(options.application)),
      settings_(std::move(options.settings)),
      screenShown_(options.screenShown) {
  if (current) throw std::logic_error("only one engine may run at a time");
  current = this;
  ThreadBudget::Current();  // sizes the libraries' thread pools before anything starts them
}

Engine::~Engine() {
  // As in World's destructor: a script's OnDestroy that throws on the way out is logged, not let out.
  try {
    world_.Clear();
  } catch (const std::exception& e) {
    Log::Error(std::string("a scene object failed as the engine closed: ") + e.what());
  }
  current = nullptr;
}

Engine& Engine::Current() {
  if (!current) throw std::logic_error("no engine is running");
  return *current;
}

bool Engine::HasCurrent() {
  return current != nullptr;
}

void Engine::Step() {
  clock_.Tick();
  // The stretch of sound that led up to this frame, played as the sources stood before it: a source
  // started in this frame's callbacks sounds from this frame's time on, with the picture it starts with.
  microphone_.Update(clock_.time());
  audio_.Advance(world_, clock_.time());
  sceneManager_.ApplyPending(world_);
  screen_.ApplyPending();
  if (!presenter_->PollEvents(input_, screen_.width(), screen_.height())) quitRequested_ = true;
  input_.BeginFrame();
  ui_.Dispatch(world_, input_.pointerEvents());
  mainThread_.Drain();
  world_.StartPending();
  world_.Update();
  world_.ResumeRoutines(clock_.time(), clock_.frameCount());
  RenderCameras();
  ui_.Draw(world_, gui_);
  world_.OnGUI();
  world_.ProcessDestroyQueue();
  presenter_->Present(screen_.image());
}

void Engine::Run() {
  while (!quitRequested_) Step();
}

void Engine::SetPresenter(std::unique_ptr<Presenter> presenter) {
  presenter_ = presenter ? std::move(presenter) : std::make_unique<NullPresenter>();
}

bool Engine::RunUntil(const std::function<bool()>& done, long long maxFrames) {
  for (long long i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Step();
  }
  return done();
}

void Engine::RunFrames(long long frames) {
  for (long long i = 0; i < frames; ++i) Step();
}

void Engine::RenderCameras() {
  std::vector<Camera*> cameras;
  for (auto& object : world_.objects())
    if (object->activeInHierarchy())
      for (auto* camera : object->GetComponents<Camera>())
        if (camera->enabled) cameras.push_back(camera);
  std::stable_sort(cameras.begin(), cameras.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
  // The screen shows the last camera's picture, copied band by band as it is drawn; an unshown one
  // stays black.
  const cv::Size size(screen_.width(), screen_.height());
  if (!screenShown_ && screen_.image().size() != size) screen_.image() = cv::Mat::zeros(size, CV_8UC3);
  for (auto* camera : cameras) {
    // Its picture would go nowhere: a rendered session's frames before its recording starts.
    if (!screenShown_ && !camera->observed()) continue;
    cv::Mat* screen = screenShown_ && camera == cameras.back() ? &screen_.image() : nullptr;
    cv::Mat target = camera->RenderTargetFor(screen_.width(), screen_.height());
    cv::Mat& image = target.empty() ? ownCameraImage_ : target;
    renderer_.Render(world_, *camera, screen_.width(), screen_.height(), image, screen);
    cameraImage_ = image;
    camera->NotifyRendered(image);
  }
  if (cameras.empty()) {
    ownCameraImage_.create(screen_.height(), screen_.width(), CV_8UC3);
    ownCameraImage_.setTo(cv::Scalar::all(0));
    ownCameraImage_.copyTo(screen_.image());
    cameraImage_ = ownCameraImage_;
  }
}

bool Engine::SendMessage(const std::string& objectName, const std::string& method,
                         const std::string& argument) {
  for (auto& object : world_.objects()) {
    if (object->name() != objectName || !object->activeInHierarchy() || object->destroyRequested()) continue;
    for (auto* b : object->GetComponents<Behaviour>()) {
      if (b->HandlesMessage(method)) {
        b->ReceiveMessage(method, argument);
        return true;
      }
    }
  }
  Log::Warning("SendMessage: no receiver for " + objectName + "." + method);
  return false;
}

std::vector<std::string> Engine::KnownMessages() const {
  std::set<std::string> names;
  for (auto& object : world_.objects())
    for (auto* b : object->GetComponents<Behaviour>())
      for (const auto& [method, handler] : b->messages()) names.insert(method);
  return {names.begin(), names.end()};
}

std::shared_ptr<Sprite> Engine::LoadResourceSprite(const std::string& name) const {
  const auto path = application_.resourcesPath / (name + ".png");
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto texture = std::make_shared<Texture>(8, 8, TextureFormat::RGBA32);
  if (!texture->LoadImage(bytes)) return nullptr;
  texture->name = name;
  auto sprite = std::make_shared<Sprite>();
  sprite->texture = texture;
  sprite->rect = {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
  return sprite;
}

}  // namespace facereel::engine
