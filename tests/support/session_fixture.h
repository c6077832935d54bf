#pragma once
// A running compositor scene on a fresh engine, with the headless host answering host calls.
//
//   SessionFixture s(engine::RuntimePlatform::Android);   // scene started, waiting for the host
//   s.compositor().fromandroidwithoutpath(clip);
//   s.engine.RunFrames(10);
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/headless_host.h"
#include "compositor/video_capture_vizorel.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "host/stack_manger.h"
#include "recording/replay_cam.h"

namespace facereel::testing {

struct SessionFixtureOptions {
  engine::RuntimePlatform platform = engine::RuntimePlatform::Android;
  std::vector<HostMessage> messages;  // sent on the splash call
  std::string outputDirectory;
  nlohmann::json settings = nlohmann::json::object();
  bool screenShown = true;  // false: as a session rendered to a file
};

class SessionFixture {
 public:
  explicit SessionFixture(SessionFixtureOptions options = {});
  explicit SessionFixture(engine::RuntimePlatform platform)
      : SessionFixture(SessionFixtureOptions{platform, {}, {}, nlohmann::json::object(), true}) {}

  engine::LogCapture log;  // first: sees the scene start
  std::shared_ptr<HeadlessHost> host;
  engine::Engine engine;

  VideoCaptureVizorel& compositor() const { return *VideoCaptureVizorel::_instace; }
  StackManger& state() const { return *StackManger::_instace; }
  ReplayCam& replayCam() const { return *ReplayCam::_instace; }
  // Steps until the condition holds; fails the test when it does not within maxFrames.
  bool StepUntil(const std::function<bool()>& condition, long long maxFrames);

 private:
  static engine::EngineOptions MakeEngineOptions(const SessionFixtureOptions& options);
};

// "video#photo#length#audio#mode#width#height".
std::string StartParameters(const std::string& video, const std::string& photo, int length,
                            const std::string& audio, const std::string& mode, int width, int height);

}  // namespace facereel::testing
