#pragma once
// Where one run of the program reports what it does. With -v, facereel's own steps (inputs opened,
// faces found, recording started, file written) go to the terminal with the time since the start;
// with --log FILE, the steps, every line of the system's log and the libraries' own lines (FFmpeg's,
// OpenCV's) go to the file, each with its time. Without --log the libraries' lines go nowhere.
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/session_events.h"

namespace facereel {

class ProgressBar;

class RunLog {
 public:
  // logFile: empty for none. Check problem() before use.
  RunLog(bool verbose, const std::string& logFile);
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // The log file cannot be written, in one line.
  const std::optional<std::string>& problem() const { return problem_; }
  bool verbose() const { return verbose_; }

  // One of facereel's own steps. Safe from any thread.
  void Step(std::string_view text);
  // The session's events that are steps a user follows; the others go to the log file only.
  void Event(const engine::SessionEvent& event);
  // Steps clear this bar's line before they are written, so the two do not run together.
  void SetProgressBar(ProgressBar* bar);

 private:
  void Write(std::string_view source, std::string_view text);
  double Seconds() const;

  bool verbose_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::ofstream file_;
  std::optional<std::string> problem_;
  ProgressBar* bar_ = nullptr;
  int logToken_ = 0;
};

}  // namespace facereel
