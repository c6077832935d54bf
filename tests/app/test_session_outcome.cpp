// What a session's events mean for the command: the outcome table, the outcome it gives for a
// sequence of events, and the session runner ending (or not) on the events a session reports.
#include <gtest/gtest.h>

#include <set>

#include "app/exit_code.h"
#include "app/session_outcome.h"
#include "app/session_runner.h"
#include "bridge/asset_resolver.h"
#include "support/clips.h"
#include "support/fixtures.h"

namespace facereel {
namespace {

using engine::SessionEvent;
using Kind = engine::SessionEventKind;

// The table must list its rules in the order of kAllSessionEventKinds, because the loop walks both
// with one index. The size is therefore asserted before the first access.
TEST(OutcomeTable, HasOneRuleForEveryEventKindAndOnlyFailuresCarryAFailingStatus) {
  const auto table = OutcomeTable();
  ASSERT_EQ(table.size(), std::size(engine::kAllSessionEventKinds));
  std::set<std::string_view> names;
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(engine::NameOf(table[i].kind));
    EXPECT_EQ(table[i].kind, engine::kAllSessionEventKinds[i]);
    // Compares addresses, not contents: the lookup has to return the very entry that
    // OutcomeTable() exposes, so the table must be a view of shared storage. A container returned
    // by value would fail here.
    EXPECT_EQ(&OutcomeRuleFor(table[i].kind), &table[i]);
    names.insert(engine::NameOf(table[i].kind));
    EXPECT_EQ(table[i].exitStatus != kExitOk, table[i].verdict == Verdict::Fail);
    // The line above ties a failing status to verdict == Fail, so a kind that fails a session
    // without a required face must also fail one with it. The reverse is not demanded:
    // PhotoHasNoFace fails a render but lets a preview go on.
    if (table[i].verdictWithoutFace == Verdict::Fail) {
      EXPECT_NE(table[i].exitStatus, kExitOk);
    }
    for (Verdict v : {table[i].verdict, table[i].verdictWithoutFace}) {
      if (v == Verdict::Fail || v == Verdict::Notice) {
        EXPECT_STRNE(table[i].message, "");
      }
    }
  }
  // The set drops duplicates, so two kinds sharing a name would make it smaller than the table.
  EXPECT_EQ(names.size(), table.size()) << "every kind has a name of its own";
}

// One sequence of events and the state expected after the last of them. A session can have ended
// without a failure, so ended and failure are stated separately.
struct OutcomeCase {
  const char* name;
  bool faceRequired;
  std::vector<SessionEvent> events;
  bool ended;
  std::optional<std::string> failure;
  int exitStatus;
  std::vector<std::string> notices;
  // Defaults to false so that only the sound-loading case has to name it, yet it is checked for
  // each case. The recorded session also contains AudioLoading and still expects false, so a later
  // event has to lift the pause.
  bool budgetPaused = false;
};

TEST(SessionOutcome, FollowsTheTableForASessionsEvents) {
  // This event's detail is the whole notice and must come through unchanged. Other kinds combine
  // message and detail differently: FrameFailed puts its message in front, PhotoHasNoFace sets the
  // detail in brackets, and VideoNotOpened leaves the file name out.
  const std::string silent = "The audio track cannot be decoded, the video is made without sound: bad";
  const OutcomeCase cases[] = {
      {"a recorded session",
       true,
       {{Kind::SessionStarted, "x"},
        {Kind::AudioLoading, "song.m4a"},
        {Kind::AudioLoaded, "song.m4a"},
        {Kind::RecordingStarted, "out.mp4"},
        {Kind::RecordingHandedOver, "out.mp4"}},
       true,
       std::nullopt,
       kExitOk,
       {}},
      {"a template that cannot be opened",
       true,
       {{Kind::VideoNotOpened, "bad.mp4"}},
       true,
       "the template video cannot be opened",
       kExitFailure,
       {}},
      {"the first failure decides; a hand-over after it changes nothing",
       true,
       {{Kind::PhotoUnusable, "The face photo cannot be read: p.jpg"},
        {Kind::VideoNotOpened, "bad.mp4"},
        {Kind::RecordingHandedOver, "out.mp4"}},
       true,
       "The face photo cannot be read: p.jpg",
       kExitFailure,
       {}},
      {"a failing frame costs that frame, and is told once per message",
       true,
       {{Kind::FrameFailed, "boom"}, {Kind::FrameFailed, "boom"}, {Kind::FrameFailed, "bang"}},
       false,
       std::nullopt,
       kExitOk,
       {"a frame could not be composed and was skipped: boom",
        "a frame could not be composed and was skipped: bang"}},
      {"a silent sound track is a notice",
       true,
       {{Kind::AudioUndecodable, silent}},
       false,
       std::nullopt,
       kExitOk,
       {silent}},
      {"no face in the photo fails a render",
       true,
       {{Kind::PhotoHasNoFace, "320 x 240 pixels, searched for faces down to 20 x 20 pixels"}},
       true,
       "no face was found in the photo (320 x 240 pixels, searched for faces down to 20 x 20 pixels)",
       kExitFailure,
       {}},
      {"a photo with fewer faces than the one asked for is a usage error, a preview's too",
       false,
       {{Kind::PhotoFaceMissing, "3 of the photo, counted largest first, but 2 faces were found in it"}},
       true,
       "--photo-face asks for face 3 of the photo, counted largest first, but 2 faces were found in it",
       kExitUsage,
       {}},
      {"no face in the photo does not stop a preview",
       false,
       {{Kind::PhotoHasNoFace, ""}},
       false,
       std::nullopt,
       kExitOk,
       {}},
      {"a recorder that cannot start",
       true,
       {{Kind::RecordingFailed, "no encoder"}},
       true,
       "the recording could not be made: no encoder",
       kExitFailure,
       {}},
      {"a callback that threw",
       true,
       {{Kind::CallbackFailed, "Index was out of range."}},
       true,
       "Index was out of range.",
       kExitFailure,
       {}},
      {"loading the sound track pauses the frame budget",
       true,
       {{Kind::AudioLoading, "song.m4a"}},
       false,
       std::nullopt,
       kExitOk,
       {},
       true},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An outcome accumulates the first failure and the notices already told, so each case needs a
    // fresh one.
    SessionOutcome outcome(c.faceRequired);
    // Events are fed on even after the outcome has ended; the case with two failures and a
    // hand-over relies on this to show that the first failure stays.
    for (const auto& event : c.events) outcome.Take(event);
    EXPECT_EQ(outcome.ended(), c.ended);
    EXPECT_EQ(outcome.failure(), c.failure);
    EXPECT_EQ(outcome.exitStatus(), c.exitStatus);
    EXPECT_EQ(outcome.notices(), c.notices);
    EXPECT_EQ(outcome.budgetPaused(), c.budgetPaused);
  }
}

// The runner decides from the session's events alone: a failing frame lets the session run on to its
// end, a failing recorder ends it at once.
TEST(SessionRunner, EndsOnTheEventsTheTableEndsOn) {
  const auto dir = testing::ScratchDir("session_outcome");
  testing::ClipOptions clip;
  clip.frames = 12;
  AssetOverrides assets;
  // Makes the generated clip answer for the asset name 3.mp4. The override lasts only as long as
  // this object, so it has to outlive both runs below.
  assets.Set("3.mp4", testing::MakeFaceClip(dir / "face.avi", clip).string());
  struct Case {
    Kind injected;
    bool ok;
    long long frames;
    // Expected as the only notice when the run succeeds, and as the error when it fails.
    std::string message;
  };
  // Both events are injected at frame 2. The skipped frame still counts, so that run reaches its
  // limit of 8, while the recorder failure stops the other with frames 0, 1 and 2 counted, which
  // makes 3.
  const Case cases[] = {
      {Kind::FrameFailed, true, 8, "a frame could not be composed and was skipped: injected"},
      {Kind::RecordingFailed, false, 3, "the recording could not be made: injected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::NameOf(c.injected));
    SessionOptions options;
    options.platform = engine::RuntimePlatform::Desktop;
    options.faceRequired = false;
    options.maxFrames = 8;
    // Returns true for the injected frame as for the others, so a run that stops early was stopped
    // by the event and not by this callback.
    options.onFrame = [&](engine::Engine&, long long frame) {
      if (frame == 2) engine::ReportSessionEvent(c.injected, "injected");
      return true;
    };
    const SessionResult result = RunSession(options);
    EXPECT_EQ(result.ok, c.ok) << result.error;
    EXPECT_EQ(result.frames, c.frames);
    if (c.ok) {
      EXPECT_EQ(result.exitStatus, kExitOk);
      EXPECT_EQ(result.notices, std::vector<std::string>{c.message});
    } else {
      EXPECT_EQ(result.exitStatus, kExitFailure);
      EXPECT_EQ(result.error, c.message);
    }
  }
}

}  // namespace
}  // namespace facereel
