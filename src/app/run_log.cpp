/*
 * Turns session events, system log lines and library lines into timed lines in one log file, and
 * prints the user's steps on the terminal when verbose. Everything for the file goes through
 * Write, while Step also handles the terminal and the progress bar. One mutex guards the file, the
 * bar pointer and the terminal line, since lines can come from several threads.
 */
#include "app/run_log.h"

#include <cstdio>
#include <iostream>

#include "app/file_kind.h"
#include "app/progress_bar.h"
#include "engine/core/library_log.h"
#include "engine/core/log.h"

namespace facereel {

namespace {

std::string_view LevelName(engine::LogLevel level) {
  switch (level) {
    case engine::LogLevel::Info:
      return "info";
    case engine::LogLevel::Warning:
      return "warning";
    case engine::LogLevel::Error:
      return "error";
  }
  return "info";
}

// What an event means to the user following the run; empty for events that are no step of theirs.
std::string StepText(const engine::SessionEvent& event) {
  using Kind = engine::SessionEventKind;
  switch (event.kind) {
    case Kind::SessionStarted:
      return "session started";
    case Kind::MaskReady:
      return "face found in the photo: " + event.detail;
    case Kind::FirstFrameComposed:
      return "first frame composed";
    case Kind::AudioLoading:
      return "loading the sound track " + event.detail;
    case Kind::AudioLoaded:
      return "sound track loaded";
    case Kind::RecordingStarted:
      return "recording started";
    case Kind::RecordingHandedOver:
      return "recording finished";
    // The empty text makes Event write the kind's name and detail to the log file instead of
    // reporting a step.
    default:
      return {};
  }
}

}  // namespace

void RunLog::Event(const engine::SessionEvent& event) {
  if (const std::string text = StepText(event); !text.empty())
    Step(text);
  else
    Write("event",
          std::string(engine::NameOf(event.kind)) + (event.detail.empty() ? "" : ": " + event.detail));
}

RunLog::RunLog(bool verbose, const std::string& logFile)
    : verbose_(verbose), start_(std::chrono::steady_clock::now()) {
  // Without a log file no sink is added, and Write returns early because the file is never opened.
  if (logFile.empty()) {
    engine::RouteLibraryLogs({});
    return;
  }
  problem_ = CheckFileToWrite(logFile, "log file");
  if (!problem_) file_.open(logFile, std::ios::out | std::ios::trunc);
  if (!file_) {
    if (!problem_) problem_ = "cannot write the log file '" + logFile + "'";
    engine::RouteLibraryLogs({});
    return;
  }
  engine::RouteLibraryLogs([this](std::string_view library, std::string_view line) { Write(library, line); });
  logToken_ =
      engine::Log::AddSink([this](const engine::LogLine& line) { Write(LevelName(line.level), line.text); });
}

RunLog::~RunLog() {
  if (logToken_) engine::Log::RemoveSink(logToken_);
  if (file_.is_open()) engine::RouteLibraryLogs({});
}

// Takes no lock, so Write and Step can call it while holding mutex_. The steady clock keeps times
// from jumping when the system time is changed.
double RunLog::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RunLog::Write(std::string_view source, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!file_.is_open()) return;
  char time[32];
  // Right-aligned to milliseconds so that columns line up: 12.3456 s gives "   12.346 ".
  std::snprintf(time, sizeof time, "%9.3f ", Seconds());
  file_ << time << source << ": " << text << '\n';
}

void RunLog::SetProgressBar(ProgressBar* bar) {
  // Shares Step's lock, so once SetProgressBar(nullptr) returns, no step is still using the old
  // bar. The bar is not owned and must outlive its registration.
  std::lock_guard lock(mutex_);
  bar_ = bar;
}

void RunLog::Step(std::string_view text) {
  // Must come before the lock below: Write takes the same mutex, which is not recursive.
  Write("facereel", text);
  if (!verbose_) return;
  std::lock_guard lock(mutex_);
  if (bar_) bar_->Clear();
  // The length is passed explicitly because a string_view need not end in a null.
  std::fprintf(stderr, "facereel: %6.2f s  %.*s\n", Seconds(), static_cast<int>(text.size()), text.data());
}

}  // namespace facereel
