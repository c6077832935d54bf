/*
 * Reduces the stream of session events to how the command ends: its exit status, one failure
 * message and a list of notices. Take looks up the event's row in kTable, picks the verdict and
 * updates the state under a mutex; the accessors read that state under the same mutex, so events
 * and queries may come from different threads. The first Fail or Finish settles the result, and
 * later events can change only the frame budget's pause.
 */
#include "app/session_outcome.h"

#include <algorithm>
#include <stdexcept>

#include "app/exit_code.h"

namespace facereel {

namespace {

using engine::SessionEventKind;
using enum Verdict;
using enum FrameBudget;

// Failures of the session are the command's failures (exit 1); the arguments were checked before the
// engine started. A frame that fails costs that frame only.
constexpr OutcomeRule kTable[] = {
    {SessionEventKind::CallbackFailed, Fail, Fail, "{}", kExitFailure, Keep},
    {SessionEventKind::SceneMissing, Fail, Fail, "the scene '{}' does not exist", kExitFailure, Keep},
    {SessionEventKind::SessionStarted, Continue, Continue, "", kExitOk, Keep},
    {SessionEventKind::StartRejected, Fail, Fail, "{}", kExitFailure, Keep},
    // A message the user scripted that nothing can take: a usage error, found at the first frame.
    {SessionEventKind::MessageUnknown, Fail, Fail, "{}", kExitUsage, Keep},
    {SessionEventKind::ModelUnavailable, Fail, Fail, "{}", kExitFailure, Keep},
    {SessionEventKind::ModelFallback, Notice, Notice, "{}", kExitOk, Keep},
    {SessionEventKind::VideoNotOpened, Fail, Fail, "the template video cannot be opened", kExitFailure, Keep},
    {SessionEventKind::MaskUnusable, Fail, Fail, "{}", kExitFailure, Keep},
    {SessionEventKind::PhotoUnusable, Fail, Fail, "{}", kExitFailure, Keep},
    {SessionEventKind::PhotoHasNoFace, Fail, Continue, "no face was found in the photo ({})", kExitFailure,
     Keep},
    // The user asked for a face the photo does not have: a usage error, whatever the command.
    {SessionEventKind::PhotoFaceMissing, Fail, Fail, "--photo-face asks for face {}", kExitUsage, Keep},
    {SessionEventKind::MaskReady, Continue, Continue, "", kExitOk, Keep},
    {SessionEventKind::FirstFrameComposed, Continue, Continue, "", kExitOk, Keep},
    {SessionEventKind::AudioLoading, Continue, Continue, "", kExitOk, Pause},
    {SessionEventKind::AudioLoaded, Continue, Continue, "", kExitOk, Resume},
    {SessionEventKind::AudioUndecodable, Notice, Notice, "{}", kExitOk, Keep},
    {SessionEventKind::FrameFailed, Notice, Notice, "a frame could not be composed and was skipped: {}",
     kExitOk, Keep},
    {SessionEventKind::TemplateCutShort, Notice, Notice, "{}", kExitOk, Keep},
    {SessionEventKind::CameraLost, Fail, Fail, "{}", kExitFailure, Keep},
    {SessionEventKind::MicrophoneMissing, Notice, Notice,
     "no microphone is connected: the recording's sound track is silent", kExitOk, Keep},
    {SessionEventKind::NoFaceReplaced, Notice, Notice, "{}", kExitOk, Keep},
    {SessionEventKind::RecordingStarted, Continue, Continue, "", kExitOk, Keep},
    {SessionEventKind::RecordingFailed, Fail, Fail, "the recording could not be made: {}", kExitFailure,
     Keep},
    {SessionEventKind::RecordingLeftRunning, Notice, Notice,
     "the record button left the recording running; it was stopped as the session ended", kExitOk, Keep},
    {SessionEventKind::RecordingHandedOver, Finish, Finish, "", kExitOk, Keep},
};

}  // namespace

// The span views a static table, so it stays valid for the whole run.
std::span<const OutcomeRule> OutcomeTable() {
  return kTable;
}

// The first matching row wins, so a second row for the same kind would have no effect. A kind
// without a row throws, which means a new event kind needs a row before it can reach Take.
const OutcomeRule& OutcomeRuleFor(SessionEventKind kind) {
  for (const auto& rule : kTable)
    if (rule.kind == kind) return rule;
  throw std::logic_error("no outcome rule for the session event " + std::string(engine::NameOf(kind)));
}

std::string OutcomeMessage(const OutcomeRule& rule, const std::string& detail) {
  std::string message = rule.message;
  // Replaces the first "{}" only: "--photo-face asks for face {}" with detail "3" becomes
  // "--photo-face asks for face 3". A message without the mark drops the detail.
  if (const size_t at = message.find("{}"); at != std::string::npos) message.replace(at, 2, detail);
  return message;
}

void SessionOutcome::Take(const engine::SessionEvent& event) {
  // Looked up before any state is touched, so a missing row throws with the outcome unchanged.
  const OutcomeRule& rule = OutcomeRuleFor(event.kind);
  // The two verdicts differ only for PhotoHasNoFace, which fails the session when a face is
  // required and otherwise lets it continue.
  const Verdict verdict = faceRequired_ ? rule.verdict : rule.verdictWithoutFace;
  std::lock_guard lock(mutex_);
  // Pause sets the flag, Resume clears it and Keep leaves it alone. This stands before the end
  // check, so the pause is still tracked after the outcome is settled.
  if (rule.budget != Keep) budgetPaused_ = rule.budget == Pause;
  // Keeps the first ending: a RecordingFailed after RecordingHandedOver neither changes the exit
  // status nor adds a message.
  if (end_) return;
  switch (verdict) {
    case Continue:
      return;
    case Notice: {
      std::string message = OutcomeMessage(rule, event.detail);
      // Compares the finished text, so many frames failing with the same detail give one notice,
      // while different details each give their own.
      if (std::find(notices_.begin(), notices_.end(), message) == notices_.end())
        notices_.push_back(std::move(message));
      return;
    }
    case Fail:
      failure_ = OutcomeMessage(rule, event.detail);
      [[fallthrough]];
    case Finish:
      // `verdict` is still Fail when control falls through from above, so failure and finish share
      // these lines but remain distinguishable in end_.
      end_ = verdict;
      exitStatus_ = rule.exitStatus;
      return;
  }
}

bool SessionOutcome::ended() const {
  std::lock_guard lock(mutex_);
  return end_.has_value();
}

std::optional<std::string> SessionOutcome::failure() const {
  std::lock_guard lock(mutex_);
  // An empty end_ also compares unequal to Fail, so a session still running reports no failure,
  // just like one that finished.
  if (end_ != Fail) return std::nullopt;
  return failure_;
}

int SessionOutcome::exitStatus() const {
  std::lock_guard lock(mutex_);
  return exitStatus_;
}

std::vector<std::string> SessionOutcome::notices() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller can walk it while Take goes on adding
  // notices.
  return notices_;
}

// In the table only AudioLoading pauses the budget and only AudioLoaded resumes it, so this is
// true between those two events.
bool SessionOutcome::budgetPaused() const {
  std::lock_guard lock(mutex_);
  return budgetPaused_;
}

}  // namespace facereel
