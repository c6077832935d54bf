/*
 * Picks a recording's path by platform, builds the encoder settings and the file recorder from it,
 * then forwards frames, samples and disposal to that recorder. On a platform without support no
 * file recorder is made, so each forwarding call checks for it first.
 */
#include "recording/mp4_recorder.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/scene/engine.h"
#include "host/host_bridge.h"
#include "recording/mp4_output/mp4_encoder.h"
#include "recording/mp4_output/recording_output.h"

namespace facereel {

using engine::Engine;
using engine::Log;

std::string MP4Recorder::TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // time_t holds whole seconds here, so the milliseconds are taken from the same clock reading to
  // keep both parts consistent.
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  // tm counts years from 1900 and months from 0: March, stored as 2, prints as 03, and 45 ms
  // prints as 045.
  std::snprintf(text, sizeof text, "%04d_%02d_%02d_%02d_%02d_%02d_%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  return text;
}

// "/a" and "b.mp4" give "/a/b.mp4", as does "/a/"; an empty directory leaves the name relative.
std::string MP4Recorder::JoinPath(const std::string& directory, const std::string& fileName) {
  if (directory.empty() || std::filesystem::path(fileName).is_absolute()) return fileName;
  if (directory.back() == '/') return directory + fileName;
  return directory + "/" + fileName;
}

// Clearing the lowest bit rounds odd sizes down to even, so 1081 becomes 1080; frames and encoder
// both use the rounded size.
MP4Recorder::MP4Recorder(int videoWidth, int videoHeight, engine::FrameRate videoFramerate,
                         int audioSampleRate, int audioChannelCount, Callback recordingCallback,
                         int videoBitrate, int videoKeyframeInterval)
    : width_(videoWidth & ~1), height_(videoHeight & ~1) {
  auto& engine = Engine::Current();
  const std::string defaultName = "recording_" + TimeStamp() + ".mp4";
  std::string path;
  switch (engine.application().platform) {
    case engine::RuntimePlatform::Android: {
      const std::string directory = HostBridge::GetAppDirectory();
      const std::string nameBase = HostBridge::GetAppName();
      path = JoinPath(directory, nameBase + "_" + TimeStamp() + ".mp4");
      Log::Info("Path:  " + path);
      HostBridge::SetPath(path);
      break;
    }
    case engine::RuntimePlatform::Desktop:
      path = JoinPath(engine.application().persistentDataPath.string(), defaultName);
      break;
    default:
      Log::Error("MP4Recorder is not supported on this platform");
      engine::ReportSessionEvent(engine::SessionEventKind::RecordingFailed,
                                 "MP4Recorder is not supported on this platform");
      // Leaves internalRecorder null and path_ empty; the object stays usable, but commits do
      // nothing.
      return;
  }
  const MP4Encoder encoder(width_, height_, videoFramerate, videoBitrate, videoKeyframeInterval,
                           audioSampleRate, audioChannelCount, CurrentOutputFormat());
  // The recorder gets a function that posts work to the engine's main thread, looking the engine
  // up at each call.
  internalRecorder = std::make_unique<MP4FileRecorder>(
      encoder, width_, height_, path, std::move(recordingCallback),
      [](std::function<void()> work) { Engine::Current().mainThread().Post(std::move(work)); });
  path_ = path;
}

MP4Recorder::~MP4Recorder() = default;

void MP4Recorder::Dispose() {
  if (internalRecorder) internalRecorder->Dispose();
}

// Without a recorder the caller still gets a frame of the right size to fill; CommitFrame then
// discards it.
RecorderFramePtr MP4Recorder::AcquireFrame() {
  return internalRecorder ? internalRecorder->AcquireFrame()
                          : std::make_unique<RecorderFrame>(width_, height_);
}

void MP4Recorder::CommitFrame(RecorderFramePtr frame, int64_t timestamp) {
  if (internalRecorder) internalRecorder->CommitFrame(std::move(frame), timestamp);
}

void MP4Recorder::CommitSamples(std::span<const float> sampleBuffer, int64_t timestamp) {
  if (internalRecorder) internalRecorder->CommitSamples(sampleBuffer, timestamp);
}

}  // namespace facereel
