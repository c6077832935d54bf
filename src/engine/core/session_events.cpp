/*
 * Names the kinds of session event and passes reported events to listeners, directly on the
 * reporting thread. Listen returns the token that Unlisten needs, and one mutex guards the
 * listeners and the token counter. Code that holds no SessionEvents uses the free
 * ReportSessionEvent, which goes through the current engine.
 */
#include "engine/core/session_events.h"

#include "engine/scene/engine.h"

namespace facereel::engine {

// The views point at string literals, so they stay valid for the whole run.
std::string_view NameOf(SessionEventKind kind) {
  // With no default case, compilers can warn when a new kind lacks a name here; a value outside
  // the listed kinds falls through to "?".
  switch (kind) {
    case SessionEventKind::CallbackFailed:
      return "CallbackFailed";
    case SessionEventKind::SceneMissing:
      return "SceneMissing";
    case SessionEventKind::SessionStarted:
      return "SessionStarted";
    case SessionEventKind::StartRejected:
      return "StartRejected";
    case SessionEventKind::MessageUnknown:
      return "MessageUnknown";
    case SessionEventKind::ModelUnavailable:
      return "ModelUnavailable";
    case SessionEventKind::ModelFallback:
      return "ModelFallback";
    case SessionEventKind::VideoNotOpened:
      return "VideoNotOpened";
    case SessionEventKind::MaskUnusable:
      return "MaskUnusable";
    case SessionEventKind::PhotoUnusable:
      return "PhotoUnusable";
    case SessionEventKind::PhotoHasNoFace:
      return "PhotoHasNoFace";
    case SessionEventKind::PhotoFaceMissing:
      return "PhotoFaceMissing";
    case SessionEventKind::MaskReady:
      return "MaskReady";
    case SessionEventKind::FirstFrameComposed:
      return "FirstFrameComposed";
    case SessionEventKind::AudioLoading:
      return "AudioLoading";
    case SessionEventKind::AudioLoaded:
      return "AudioLoaded";
    case SessionEventKind::AudioUndecodable:
      return "AudioUndecodable";
    case SessionEventKind::FrameFailed:
      return "FrameFailed";
    case SessionEventKind::TemplateCutShort:
      return "TemplateCutShort";
    case SessionEventKind::CameraLost:
      return "CameraLost";
    case SessionEventKind::MicrophoneMissing:
      return "MicrophoneMissing";
    case SessionEventKind::NoFaceReplaced:
      return "NoFaceReplaced";
    case SessionEventKind::RecordingStarted:
      return "RecordingStarted";
    case SessionEventKind::RecordingFailed:
      return "RecordingFailed";
    case SessionEventKind::RecordingLeftRunning:
      return "RecordingLeftRunning";
    case SessionEventKind::RecordingHandedOver:
      return "RecordingHandedOver";
  }
  return "?";
}

int SessionEvents::Listen(Listener listener) {
  std::lock_guard lock(mutex_);
  const int token = next_++;
  listeners_.emplace(token, std::move(listener));
  return token;
}

void SessionEvents::Unlisten(int token) {
  std::lock_guard lock(mutex_);
  // An unknown or already removed token erases nothing.
  listeners_.erase(token);
}

void SessionEvents::Report(SessionEventKind kind, std::string detail) {
  const SessionEvent event{kind, std::move(detail)};
  std::lock_guard lock(mutex_);
  // Listeners run with the lock held, so a slow one delays other threads that report, listen or
  // unlisten.
  for (auto& [token, listener] : listeners_) listener(event);
}

void ReportSessionEvent(SessionEventKind kind, std::string detail) {
  // Without a current engine the event is dropped. MainThreadQueue::Drain, for one, writes its
  // error to the log before reporting here, so the message is still logged in that case.
  if (Engine::HasCurrent()) Engine::Current().events().Report(kind, std::move(detail));
}

}  // namespace facereel::engine
