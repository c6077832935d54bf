/*
 * Checks where a recorder puts its file, how it names it and what it tells the host. Each recorder
 * is built inside a live engine whose options pick the platform and the data folder. In the hosted
 * tests a fake host is set on the engine before the recorder is built, since the constructor
 * already makes the host calls and the path can be read right after it. The fake keeps the calls
 * in order, and the two name checkers compare only the shape of a time stamp, so no test depends
 * on the clock.
 */
#include "recording/mp4_recorder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>

#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "engine/scene/engine.h"
#include "host/host_bridge.h"
#include "support/fixtures.h"

namespace facereel {
namespace {
namespace fs = std::filesystem;

// Answers the recorder's three host calls and remembers what it was told.
class RecordingHost : public engine::HostObject {
 public:
  std::string directory;
  std::string refuse;  // a method to fail, as a host without it would
  std::vector<std::string> calls;
  std::string toldPath;

  std::string Call(const std::string& className, const std::string& method,
                   const std::vector<std::string>& args) override {
    // Noted before the refusal below, so a refused call is in the list too.
    calls.push_back(className + "." + method);
    if (method == refuse) throw engine::HostException("no method " + method);
    if (method == "getAppDerectory") return directory;
    if (method == "getAppName") return "facereel";
    // The path is the second argument; at() throws if the call brings fewer than two.
    if (method == "setPath") toldPath = args.at(1);
    return {};
  }
};

engine::EngineOptions HostedOptions(const fs::path& dataFolder) {
  engine::EngineOptions options;
  options.application.platform = engine::RuntimePlatform::Android;
  options.application.persistentDataPath = dataFolder;
  return options;
}

// "yyyy_MM_dd_HH_mm_ss_fff": digits in fields of these widths, joined by underscores.
bool IsTimeStamp(const std::string& text) {
  // 17 digits and 6 underscores, so a full stamp has 23 characters.
  const size_t widths[] = {4, 2, 2, 2, 2, 2, 3};
  size_t at = 0;
  for (size_t field = 0; field < std::size(widths); ++field) {
    // The length is tested before the character is read, so a text that ends early fails instead
    // of being read past its end.
    if (field > 0 && (at >= text.size() || text[at++] != '_')) return false;
    for (size_t i = 0; i < widths[field]; ++i, ++at)
      if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  }
  // Anything left after the last field makes the text fail.
  return at == text.size();
}

// prefix + time stamp + ".mp4".
bool IsStampedName(const std::string& name, const std::string& prefix) {
  const std::string suffix = ".mp4";
  // The length test comes first: it keeps prefix and suffix from overlapping and the size
  // subtractions from wrapping below zero.
  if (name.size() < prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  return IsTimeStamp(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

TEST(MP4RecorderTest, TimeStampPadsEveryFieldToItsWidth) {
  EXPECT_TRUE(IsTimeStamp(MP4Recorder::TimeStamp())) << MP4Recorder::TimeStamp();
  // The month has one digit, so its second place holds an underscore and the check fails there.
  EXPECT_FALSE(IsTimeStamp("2026_1_02_03_04_05_006"));
}

TEST(MP4RecorderTest, JoinPathUsesOneSeparator) {
  const struct {
    const char *directory, *name, *joined;
  } cases[] = {
      {"/data/out", "a.mp4", "/data/out/a.mp4"},
      {"/data/out/", "a.mp4", "/data/out/a.mp4"},
      {"", "a.mp4", "a.mp4"},
      {"/data/out", "/elsewhere/a.mp4", "/elsewhere/a.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(MP4Recorder::JoinPath(c.directory, c.name), c.joined) << c.directory;
}

TEST(MP4RecorderTest, HostedRecordingGoesWhereTheHostSaysAndTheHostIsToldThePath) {
  const fs::path dir = testing::ScratchDir("mp4_recorder_hosted");
  engine::LogCapture log;
  // The data folder differs from the host's directory, so a file put there would fail the parent
  // folder check.
  engine::Engine engine(HostedOptions(dir / "unused"));
  auto host = std::make_shared<RecordingHost>();
  host->directory = dir.string();
  engine.host().SetHost(host);

  std::string finished;
  MP4Recorder recorder(
      1081, 1921, 30, 48000, 2, [&](std::string path) { finished = std::move(path); }, 5184000, 3);
  // Odd sizes come out as the even number below: 1081 gives 1080 and 1921 gives 1920.
  EXPECT_EQ(recorder.width(), 1080);
  EXPECT_EQ(recorder.height(), 1920);
  const std::string name = fs::path(recorder.path()).filename().string();
  EXPECT_EQ(fs::path(recorder.path()).parent_path(), dir);
  // The prefix is the host's answer to getAppName plus an underscore.
  EXPECT_TRUE(IsStampedName(name, "facereel_")) << name;
  EXPECT_EQ(host->toldPath, recorder.path());
  const std::string list = HostBridge::ClassName(HostBridge::kMainThemeList);
  EXPECT_THAT(host->calls,
              ::testing::ElementsAre(list + ".getAppDerectory", list + ".getAppName", list + ".setPath"));
  EXPECT_TRUE(log.Contains("Path:  " + recorder.path()));

  auto frame = recorder.AcquireFrame();
  recorder.CommitFrame(std::move(frame), 0);
  recorder.Dispose();
  // The callback is awaited by running the engine after Dispose; if it never comes, finished stays
  // empty and the comparison below fails.
  engine.RunUntil([&] { return !finished.empty(); }, 600);
  EXPECT_EQ(finished, recorder.path());
  EXPECT_TRUE(fs::exists(recorder.path()));
}

TEST(MP4RecorderTest, AFailingHostCallReachesTheCallerAndNoFileIsMade) {
  // Refusing each call in turn also covers a failure after earlier calls were answered, as with
  // setPath.
  for (const char* refused : {"getAppDerectory", "getAppName", "setPath"}) {
    const fs::path dir = testing::ScratchDir("mp4_recorder_refused");
    engine::Engine engine(HostedOptions(dir));
    auto host = std::make_shared<RecordingHost>();
    host->directory = dir.string();
    host->refuse = refused;
    engine.host().SetHost(host);
    EXPECT_THROW(MP4Recorder(
                     320, 240, 30, 48000, 2, [](std::string) {}, 5184000, 3),
                 engine::HostException)
        << refused;
    // The data folder and the host's directory are the same here, so one check covers both.
    EXPECT_TRUE(fs::is_empty(dir)) << refused;
  }
}

TEST(MP4RecorderTest, DesktopRecordingKeepsTheDefaultNameInTheDataFolder) {
  const fs::path dir = testing::ScratchDir("mp4_recorder_desktop");
  // The platform keeps its default and no host is set, so folder and prefix come from the
  // recorder's own defaults.
  engine::EngineOptions options;
  options.application.persistentDataPath = dir;
  engine::Engine engine(options);
  MP4Recorder recorder(
      320, 240, 30, 0, 0, [](std::string) {}, 5184000, 3);
  EXPECT_EQ(fs::path(recorder.path()).parent_path(), dir);
  EXPECT_TRUE(IsStampedName(fs::path(recorder.path()).filename().string(), "recording_")) << recorder.path();
}

}  // namespace
}  // namespace facereel
