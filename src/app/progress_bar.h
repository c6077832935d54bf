#pragma once
// Progress on stderr, safe from any thread: on a terminal a bar redrawn in place with frames done of total,
// frames per second and the time left; otherwise a plain line every tenth.
#include <chrono>
#include <mutex>
#include <string>

namespace facereel {

class ProgressBar {
 public:
  ProgressBar(std::string label, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // done of total frames; done is capped at total.
  void Update(long long done, long long total);
  // Takes the bar off its line so that another line can be written; the next Update draws it again.
  void Clear();
  void Finish();

  // "[######....]  45%  149/330 frames  87 fps  2 s left" for a bar of `width` cells.
  static std::string Describe(long long done, long long total, double seconds, int width);

 private:
  std::mutex mutex_;  // steps of other threads clear the line
  std::string label_;
  bool enabled_;
  bool terminal_;
  bool drawn_ = false;
  bool finished_ = false;
  int lastTenth_ = -1;
  long long lastDone_ = -1;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};

}  // namespace facereel
