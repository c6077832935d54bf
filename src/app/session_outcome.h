#pragma once
// What a session's events mean for the command that runs it: which end it, with which message and exit
// status, which the user is told about while it goes on, and which pause the frame budget. The one
// table of these decisions is OutcomeTable(); SessionOutcome applies it to a session's events.
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/session_events.h"

namespace facereel {

enum class Verdict {
  Continue,  // nothing to say
  Notice,    // the user is told at the end; the session goes on
  Fail,      // the command fails with the message
  Finish,    // the command succeeds
};

// Whether the event stops or restarts counting frames against the session's frame budget: while the
// sound track loads, the engine steps idle frames that the session's length does not account for.
enum class FrameBudget { Keep, Pause, Resume };

struct OutcomeRule {
  engine::SessionEventKind kind;
  Verdict verdict;
  // The verdict when the command runs without needing a face in the photo (a preview).
  Verdict verdictWithoutFace;
  // The message; "{}" stands for the event's detail.
  const char* message;
  int exitStatus;  // when the verdict ends the command
  FrameBudget budget;
};

// Ensures: exactly one rule per event kind, in the order of the kinds.
std::span<const OutcomeRule> OutcomeTable();
const OutcomeRule& OutcomeRuleFor(engine::SessionEventKind kind);
// Ensures: the rule's message with the event's detail in place of "{}".
std::string OutcomeMessage(const OutcomeRule& rule, const std::string& detail);

// Collects a session's outcome from its events, as the table says. The first event that ends the
// command decides it; later ones change nothing. Safe to use from any thread.
class SessionOutcome {
 public:
  explicit SessionOutcome(bool faceRequired = true) : faceRequired_(faceRequired) {}

  void Take(const engine::SessionEvent& event);

  bool ended() const;
  // The failure's one-line message, when the command failed.
  std::optional<std::string> failure() const;
  int exitStatus() const;
  // What the user should know, each message once, in the order first met.
  std::vector<std::string> notices() const;
  bool budgetPaused() const;

 private:
  const bool faceRequired_;
  mutable std::mutex mutex_;
  std::optional<Verdict> end_;
  std::string failure_;
  int exitStatus_ = 0;
  std::vector<std::string> notices_;
  bool budgetPaused_ = false;
};

}  // namespace facereel
