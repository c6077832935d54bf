#pragma once
// What the session entry tests share: media made once per test program, a compositor scene on the
// hosted platform that writes its recordings into a scratch folder, and log helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/session_fixture.h"

namespace facereel::testing {

struct EntryMedia {
  std::filesystem::path dir;
  std::filesystem::path clip;   // one still face, 10 frames of 320 x 240
  std::filesystem::path photo;  // a real face photo
  std::filesystem::path tone;   // one second of sound
};

// Made on first use; the files live for the whole program.
const EntryMedia& Media();

// A compositor scene on the hosted platform, waiting for the host; the host sends `messages` on the
// splash call.
SessionFixtureOptions HostedOptions(std::vector<HostMessage> messages = {});

// How many log lines (any level) equal `text`.
int CountLines(const engine::LogCapture& log, const std::string& text);

// The lines logged since `from` lines had been logged.
std::vector<std::string> LinesSince(const engine::LogCapture& log, size_t from);

// Steps until the set-up has logged "capture path" + video `count` times in all; the audio track
// loads on a worker, so the number of frames this takes varies.
::testing::AssertionResult StepUntilSetUp(SessionFixture& s, const std::string& video, int count = 1);

}  // namespace facereel::testing
