#pragma once
// The typed record of how a session goes: what a session reports beside its log lines, for whoever
// runs it (the headless host, a window) to decide from. Log lines are for people and stay as they
// are; nothing should be decided from their text.
//
//   auto token = engine.events().Listen([](const SessionEvent& e) { ... });
//   ReportSessionEvent(SessionEventKind::VideoNotOpened, path);   // from anywhere in the session
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace facereel::engine {

enum class SessionEventKind {
  // The engine's own.
  CallbackFailed,  // a behaviour's callback, a routine or posted work threw; detail: what it said
  SceneMissing,    // a scene was asked for that is not registered; detail: its name
  // The session's, in the order a session meets them.
  SessionStarted,        // the start message was taken, or a desktop session set itself up
  StartRejected,         // the start message is malformed; detail: what is wrong
  MessageUnknown,        // a scripted message names a method nothing takes; detail: the problem
  ModelUnavailable,      // a model file cannot be loaded; detail: the problem
  ModelFallback,         // an optional model cannot be loaded and another stands in; detail: which
  VideoNotOpened,        // detail: the template's path
  MaskUnusable,          // the selected mask record or the mesh template is unusable; detail: why
  PhotoUnusable,         // the face photo is missing, unreadable or not an image; detail: why
  PhotoHasNoFace,        // no face in the mask picture; detail: its size, the smallest face looked for
  PhotoFaceMissing,      // the photo has fewer faces than the one asked for; detail: which, and how many
  MaskReady,             // the mask is made; detail: where its face is in the picture
  FirstFrameComposed,    // the first template frame of the session is composed (the end of start-up)
  AudioLoading,          // detail: the sound track's path
  AudioLoaded,           // the load finished, with or without a clip
  AudioUndecodable,      // the session goes on silent; detail: the logged line, with the reason
  FrameFailed,           // one frame's step failed and was skipped; detail: what it said
  TemplateCutShort,      // a template frame within its stated count does not decode; detail: which
  CameraLost,            // the live camera stopped delivering frames; detail: the message
  MicrophoneMissing,     // a recording wanted the microphone and there is none
  NoFaceReplaced,        // the recording ends without a face given the mask; detail: the message
  RecordingStarted,      // detail: the file's path
  RecordingFailed,       // the recorder could not start or the file could not be written; detail: why
  RecordingLeftRunning,  // nothing stopped a recording before the session ended; it was stopped then
  RecordingHandedOver,   // the finished file went to the host; detail: its path
};

// Every kind, for tables that must cover them all.
inline constexpr SessionEventKind kAllSessionEventKinds[] = {
    SessionEventKind::CallbackFailed,
    SessionEventKind::SceneMissing,
    SessionEventKind::SessionStarted,
    SessionEventKind::StartRejected,
    SessionEventKind::MessageUnknown,
    SessionEventKind::ModelUnavailable,
    SessionEventKind::ModelFallback,
    SessionEventKind::VideoNotOpened,
    SessionEventKind::MaskUnusable,
    SessionEventKind::PhotoUnusable,
    SessionEventKind::PhotoHasNoFace,
    SessionEventKind::PhotoFaceMissing,
    SessionEventKind::MaskReady,
    SessionEventKind::FirstFrameComposed,
    SessionEventKind::AudioLoading,
    SessionEventKind::AudioLoaded,
    SessionEventKind::AudioUndecodable,
    SessionEventKind::FrameFailed,
    SessionEventKind::TemplateCutShort,
    SessionEventKind::CameraLost,
    SessionEventKind::MicrophoneMissing,
    SessionEventKind::NoFaceReplaced,
    SessionEventKind::RecordingStarted,
    SessionEventKind::RecordingFailed,
    SessionEventKind::RecordingLeftRunning,
    SessionEventKind::RecordingHandedOver,
};
static_assert(std::size(kAllSessionEventKinds) ==
                  static_cast<size_t>(SessionEventKind::RecordingHandedOver) + 1,
              "every kind is listed, the last one last");

// Ensures: the kind's name as written above ("VideoNotOpened").
std::string_view NameOf(SessionEventKind kind);

struct SessionEvent {
  SessionEventKind kind;
  std::string detail;
};

// Listeners are called on the thread that reports, in the order they were added. Safe to use from any
// thread; a listener must not add or remove listeners.
class SessionEvents {
 public:
  using Listener = std::function<void(const SessionEvent&)>;

  // Returns a token for Unlisten.
  int Listen(Listener listener);
  void Unlisten(int token);
  void Report(SessionEventKind kind, std::string detail = {});

 private:
  std::mutex mutex_;
  std::map<int, Listener> listeners_;
  int next_ = 1;
};

// Reports on the running engine's channel; does nothing when no engine runs (a part used on its own).
void ReportSessionEvent(SessionEventKind kind, std::string detail = {});

}  // namespace facereel::engine
