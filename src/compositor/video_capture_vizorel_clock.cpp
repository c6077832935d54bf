// The playback clock, the delayed start of audio and recording, audio loading and the play and back
// handlers. Everything runs as routines resumed by the engine on the main thread.
#include <charconv>
#include <limits>

#include "compositor/video_capture_vizorel.h"
#include "engine/core/errors.h"
#include "engine/core/log.h"
#include "engine/core/session_events.h"
#include "engine/core/text_fields.h"
#include "engine/scene/engine.h"
#include "host/host_bridge.h"
#include "host/stack_manger.h"
#include "recording/replay_cam.h"

namespace facereel {

using engine::Engine;
using engine::Log;

namespace {

// This runs on each tick, not when the clock starts, so a length that is neither kAutoLength nor a
// whole number throws out of the routine one second in.
int ParseLength(const std::string& text) {
  // The session then ends with the template's last frame, not on a tick.
  if (text == kAutoLength) return std::numeric_limits<int>::max();
  const std::optional<int> value = engine::ParseWholeNumber(text, engine::Blanks::Allowed);
  if (!value)
    throw engine::ArgumentException("The session length '" + text + "' is not a whole number of seconds.",
                                    "s");
  return *value;
}

}  // namespace

// Each routine waits once, ticks once and ends; ClockTick starts the next one. It passes on
// videolenth, not the length given here, so a changed videolenth takes effect from the following
// tick.
engine::Routine VideoCaptureVizorel::Visibleplaybutton(std::string length) {
  co_await engine::WaitSeconds{1};
  ClockTick(ParseLengthAfterTick(length, "videostarttime :::"), false);
}

engine::Routine VideoCaptureVizorel::Visibleplaybuttonrecord(std::string length) {
  co_await engine::WaitSeconds{1};
  ClockTick(ParseLengthAfterTick(length, "Visibleplaybuttonrecordstarttime :::"), true);
}

// The count goes up before the text is parsed, so a tick counts even when its length is refused.
int VideoCaptureVizorel::ParseLengthAfterTick(const std::string& length, const char* label) {
  ++videostarttime;
  Log::Info(label + std::to_string(videostarttime));
  return ParseLength(length);
}

// One step of the clock: start another tick, or end the session. Counting from 0 with a length of
// "3", ticks 1 and 2 start another and tick 3 ends it, since 3 < 3 is false.
void VideoCaptureVizorel::ClockTick(int length, bool recordingVariant) {
  ReplayCam* cam = ReplayCam::_instace;
  const bool startply = cam && cam->startply;
  const bool more = videostarttime < length;
  // Both variants add to the same videostarttime. The plain one lets its chain die out once
  // startrec is set, while the recording one carries on regardless.
  const bool mayContinue = recordingVariant || !(cam && cam->startrec);
  if (startply) {
    if (more) {
      if (mayContinue)
        StartRoutine(recordingVariant ? Visibleplaybuttonrecord(videolenth) : Visibleplaybutton(videolenth));
    } else {
      WarnIfNoFaceReplaced();
      cam->StopRecording();
    }
    Log::Info("StopRecrording");
    return;
  }
  if (more) {
    if (mayContinue)
      StartRoutine(recordingVariant ? Visibleplaybuttonrecord(videolenth) : Visibleplaybutton(videolenth));
    return;
  }
  // Reached only when time is up and startply is not set: there is no recording to stop here, just
  // the sound, and the play button comes back.
  Log::Info("pause");
  Show(play, true);
  if (auto* s = source.get()) s->Stop();
}

// Sound and recording start in the same resumption, with no wait between them. Recording starts
// even if PlayAudioFile found no source.
engine::Routine VideoCaptureVizorel::Example() {
  co_await engine::WaitSeconds{1};
  PlayAudioFile();
  if (ReplayCam::_instace) ReplayCam::_instace->StartRecording();
}

void VideoCaptureVizorel::PlayAudioFile() {
  auto* s = source.get();
  if (!s) return;
  // A source already playing is left alone, so a repeated call does not throw the sound back to
  // starttime.
  if (s->isPlaying()) {
    Log::Info("PlayAudioFileelse");
    return;
  }
  Log::Info("PlayAudioFileif");
  s->clip = audioClip;
  s->set_time(starttime);
  s->loop = false;
  s->Play();
  Log::Info("PlayAudioFile");
}

void VideoCaptureVizorel::playaging() {
  Show(loading, true);
  StackManger::_instace->liveface = false;
  Show(play, false);
  // On Android LoadSlideshowAudio calls Run itself once loading is over; returning here keeps Run
  // from being called twice. The three settings below are left untouched on that path.
  if (Engine::Current().application().isAndroid()) {
    StartRoutine(LoadSlideshowAudio(audiopath));
    return;
  }
  enableColorCorrection = true;
  extendForehead = false;
  isfirsttime = false;
  Run();
}

std::shared_ptr<engine::AudioLoadRequest> VideoCaptureVizorel::GetAudioFromFile(const std::string& location) {
  return std::make_shared<engine::AudioLoadRequest>(location, SoundSecondsPlayed());
}

double VideoCaptureVizorel::SoundSecondsPlayed() const {
  // The sound plays from starttime for the session's length, which starts a second before the
  // recording; a margin covers the ticks of a slow start. 0: not known, the whole track.
  constexpr double kMarginSeconds = 5;
  double length = 0;
  if (videolenth == kAutoLength) {
    // The sound loads before the session opens its template: the file's own facts tell its length.
    TemplateReader probe;
    const TemplateReader* reader = capture && capture->isOpened() ? capture.get() : &probe;
    if (reader == &probe && !couple_avi_filepath.empty()) probe.open(couple_avi_filepath, cv::CAP_FFMPEG);
    if (reader->isOpened() && reader->get(cv::CAP_PROP_FPS) > 0)
      length = reader->get(cv::CAP_PROP_FRAME_COUNT) / reader->get(cv::CAP_PROP_FPS);
  } else if (const auto seconds = engine::ParseWholeNumber(videolenth, engine::Blanks::Allowed)) {
    length = *seconds;
  }
  return length > 0 ? std::max(starttime, 0) + length + kMarginSeconds : 0;
}

engine::Routine VideoCaptureVizorel::LoadSlideshowAudio(std::string location) {
  Log::Info("LoadSlideshowAudio     " + location);
  engine::ReportSessionEvent(engine::SessionEventKind::AudioLoading, location);
  auto request = GetAudioFromFile(location);
  // Named rather than a temporary: g++ 12 destroys a temporary awaitable with captures twice.
  const engine::WaitUntil audioLoaded{[request] { return request->isDone(); }};
  co_await audioLoaded;
  Log::Info("audio");
  while (!request->isDone()) {
    Log::Info("false");
    co_await engine::NextFrame{};
  }
  audioClip = request->GetAudioClip();
  // Sent for a failed load as well, in which case AudioUndecodable follows it.
  engine::ReportSessionEvent(engine::SessionEventKind::AudioLoaded, location);
  if (const auto error = request->error(); !error.empty()) {
    // The session goes on silent: the user still gets the video.
    const std::string problem = kAudioUndecodableMessage + error;
    Log::Error(problem);
    engine::ReportSessionEvent(engine::SessionEventKind::AudioUndecodable, problem);
  }
  // The clip may be null after a failure; Run is called either way.
  if (audioClip) audioClip->name = "THH.mp3";
  Run();
}

void VideoCaptureVizorel::ShowIndicator(Indicator indicator, bool shown) {
  switch (indicator) {
    case Indicator::Play:
      return Show(play, shown);
    case Indicator::Loading:
      return Show(loading, shown);
    case Indicator::SaveLoading:
      return Show(saveloading, shown);
  }
}

void VideoCaptureVizorel::StopAudio() {
  if (auto* s = source.get()) s->Stop();
}

void VideoCaptureVizorel::playbutton() {
  Log::Info("playbutton");
  if (capture) capture->set(cv::CAP_PROP_POS_FRAMES, 0);
  // TemplateFramesDue counts from these. From zero, its next step wants floor(0) + 1 = 1 frame, so
  // the first frame is due at once at whatever frame rate. Rewind sets them to 1 instead because
  // it composes that frame itself.
  pacedSteps_ = pacedFrames_ = 0;
  // Otherwise OnVideoEnded would ignore the end of this new pass.
  videoEndHandled_ = false;
  Show(play, false);
}

// Update calls this for the Escape key too.
void VideoCaptureVizorel::OnBackButtonClick() {
  videostarttime = 0;
  if (auto* s = source.get(); s && s->isPlaying()) {
    Log::Info("pause");
    s->Stop();
    s->clip.reset();
  }
  Show(play, false);
  Show(loading, true);
  // The splash comes last, so the clock, sound and indicators are already reset if it throws.
  try {
    HostBridge::ShowSplash();
  } catch (const std::exception&) {
    // The host may have no splash screen to go back to; back still ends the session here.
  }
}

}  // namespace facereel
