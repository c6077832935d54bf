/*
 * Delivers each logged line to the registered sinks, on the calling thread and under one lock that
 * also guards adding and removing sinks. LogCapture is such a sink: its lambda appends to a state
 * shared with the object, and its queries work on a copy taken under that state's own lock.
 */
#include "engine/core/log.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace facereel::engine {
namespace {

// Tokens count up from 1 and are not handed out again after removal, so a stale token cannot
// remove a newer sink.
struct Registry {
  std::mutex mutex;
  std::map<int, Log::Sink> sinks;
  int next = 1;
};

// Built on first use, so logging works even from another file's static initialisers.
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void Log::Info(std::string_view text) {
  Write(LogLevel::Info, text);
}
void Log::Warning(std::string_view text) {
  Write(LogLevel::Warning, text);
}
void Log::Error(std::string_view text) {
  Write(LogLevel::Error, text);
}

void Log::Write(LogLevel level, std::string_view text) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const LogLine line{level, std::string(text)};
  // Sinks run in the order they were added, with the registry locked. A sink must not log or add
  // or remove sinks itself, since the mutex is not recursive.
  for (auto& [token, sink] : r.sinks) sink(line);
}

int Log::AddSink(Sink sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const int token = r.next++;
  r.sinks.emplace(token, std::move(sink));
  return token;
}

void Log::RemoveSink(int token) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.erase(token);
}

struct LogCapture::State {
  mutable std::mutex mutex;
  std::vector<LogLine> lines;
};

LogCapture::LogCapture() : state_(std::make_shared<State>()) {
  // The lambda owns a share of the state, not a pointer to this object.
  token_ = Log::AddSink([state = state_](const LogLine& line) {
    std::lock_guard lock(state->mutex);
    state->lines.push_back(line);
  });
}

LogCapture::~LogCapture() {
  // Waits for a Write in progress, so no line arrives once this returns.
  Log::RemoveSink(token_);
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(state_->mutex);
  return state_->lines;
}

std::vector<std::string> LogCapture::texts(LogLevel level) const {
  std::vector<std::string> out;
  for (auto& line : lines())
    if (line.level == level) out.push_back(line.text);
  return out;
}

std::vector<std::string> LogCapture::texts() const {
  std::vector<std::string> out;
  for (auto& line : lines()) out.push_back(line.text);
  return out;
}

// Matches a whole line exactly, not a part of one.
bool LogCapture::Contains(std::string_view text) const {
  auto all = lines();
  return std::any_of(all.begin(), all.end(), [&](const LogLine& l) { return l.text == text; });
}

bool LogCapture::Contains(LogLevel level, std::string_view text) const {
  auto all = lines();
  return std::any_of(all.begin(), all.end(),
                     [&](const LogLine& l) { return l.level == level && l.text == text; });
}

void LogCapture::Clear() {
  std::lock_guard lock(state_->mutex);
  state_->lines.clear();
}

}  // namespace facereel::engine
