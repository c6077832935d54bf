#pragma once
// The part of a local media file that the engine's readers play: a user who asks for seconds 2 to 4
// of a template gets a template that starts at its frame at 2 s and ends before its frame at 4 s,
// picture and sound alike. Windows are process-wide, by file, for as long as their registration lives.
#include <optional>
#include <string>

namespace facereel::engine {

struct MediaWindow {
  double start = 0;           // seconds from the file's start, >= 0
  std::optional<double> end;  // seconds from the file's start, > start; none: to the file's end

  // The first frame of the window and the frame after its last one, for a file of `fps` frames a
  // second: each time rounded to the nearest frame, as a frame number from the file's start.
  long long FirstFrame(double fps) const;
  std::optional<long long> EndFrame(double fps) const;
};

// Ensures: the window registered for the file at `path` (by its canonical path), if any. Thread-safe.
std::optional<MediaWindow> MediaWindowFor(const std::string& path);

// Registers a window for the file at `path` while it lives (one window per file; a new registration
// for the same file replaces the older one until it ends).
class ScopedMediaWindow {
 public:
  ScopedMediaWindow(const std::string& path, MediaWindow window);
  ~ScopedMediaWindow();
  ScopedMediaWindow(const ScopedMediaWindow&) = delete;
  ScopedMediaWindow& operator=(const ScopedMediaWindow&) = delete;

 private:
  std::string key_;
  std::optional<MediaWindow> previous_;
};

}  // namespace facereel::engine
