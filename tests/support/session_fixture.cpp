/*
 * Brings up an engine with a headless host and one loaded scene, so that a test starts from a
 * running session. The options feed both the host and the engine, and the constructor then
 * connects the two, loads the scene and steps once.
 */
#include "support/session_fixture.h"

#include "bridge/asset_resolver.h"
#include "compositor/compositor_scene.h"

namespace facereel::testing {

engine::EngineOptions SessionFixture::MakeEngineOptions(const SessionFixtureOptions& options) {
  engine::EngineOptions e;
  e.application.platform = options.platform;
  e.application.resourcesPath = std::filesystem::path(GetFilePath("22.png")).parent_path();
  // An empty directory leaves the engine's own default path in place.
  if (!options.outputDirectory.empty()) e.application.persistentDataPath = options.outputDirectory;
  e.settings = options.settings;
  e.screenShown = options.screenShown;
  return e;
}

SessionFixture::SessionFixture(SessionFixtureOptions options)
    : host(std::make_shared<HeadlessHost>(engine::Application{}.identifier, options.messages,
                                          options.outputDirectory, "facereel")),
      engine(MakeEngineOptions(options)) {
  engine.host().SetHost(host);
  // Scenes are registered first because LoadScene finds them by name.
  RegisterScenes(engine);
  engine.sceneManager().LoadScene("VideoCaptureVizorel");
  engine.Step();
}

bool SessionFixture::StepUntil(const std::function<bool()>& condition, long long maxFrames) {
  return engine.RunUntil(condition, maxFrames);
}

std::string StartParameters(const std::string& video, const std::string& photo, int length,
                            const std::string& audio, const std::string& mode, int width, int height) {
  // Nothing is escaped, so a '#' inside a value would read as a separator.
  return video + "#" + photo + "#" + std::to_string(length) + "#" + audio + "#" + mode + "#" +
         std::to_string(width) + "#" + std::to_string(height);
}

}  // namespace facereel::testing
