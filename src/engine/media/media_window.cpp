/*
 * Keeps one process-wide map from file path to playback window, guarded by a mutex.
 * ScopedMediaWindow saves the entry it replaces and its destructor puts that back, so
 * registrations for one file must end in the reverse order of their creation. MediaWindowFor
 * returns a copy, which stays valid after the registration ends.
 */
#include "engine/media/media_window.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

namespace facereel::engine {
namespace {

std::mutex& WindowsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hold WindowsMutex for as long as the returned reference is in use.
std::map<std::string, MediaWindow>& Windows() {
  static std::map<std::string, MediaWindow> windows;
  return windows;
}

// One name per file, whichever way the path was written.
std::string KeyOf(const std::string& path) {
  std::error_code ignored;
  // On an error this gives an empty path, and the path as written becomes the key.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ignored);
  return canonical.empty() ? path : canonical.string();
}

long long NearestFrame(double seconds, double fps) {
  // Halves round away from zero: 1.25 s at 30 fps is 37.5, so frame 38. Starts and ends round
  // alike, so windows that meet at one time share no frame.
  return static_cast<long long>(std::llround(seconds * fps));
}

}  // namespace

long long MediaWindow::FirstFrame(double fps) const {
  return NearestFrame(start, fps);
}

std::optional<long long> MediaWindow::EndFrame(double fps) const {
  if (!end) return std::nullopt;
  return NearestFrame(*end, fps);
}

std::optional<MediaWindow> MediaWindowFor(const std::string& path) {
  const std::string key = KeyOf(path);
  std::lock_guard lock(WindowsMutex());
  const auto found = Windows().find(key);
  if (found == Windows().end()) return std::nullopt;
  return found->second;
}

ScopedMediaWindow::ScopedMediaWindow(const std::string& path, MediaWindow window) : key_(KeyOf(path)) {
  std::lock_guard lock(WindowsMutex());
  auto& windows = Windows();
  if (const auto found = windows.find(key_); found != windows.end()) previous_ = found->second;
  windows[key_] = window;
}

ScopedMediaWindow::~ScopedMediaWindow() {
  std::lock_guard lock(WindowsMutex());
  if (previous_)
    Windows()[key_] = *previous_;
  else
    Windows().erase(key_);
}

}  // namespace facereel::engine
