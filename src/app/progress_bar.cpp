/*
 * Shows frame progress on stderr, as a redrawn bar on a terminal and as a line per tenth
 * elsewhere. Update, Clear and Finish share the drawing state under one mutex, and after Finish no
 * update prints.
 */
#include "app/progress_bar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace facereel {

namespace {

// Redrawing more often than this only costs the terminal.
constexpr std::chrono::milliseconds kRedrawInterval{100};

// Rounds up before choosing the form: 12.3 gives "13 s left", 59.2 becomes 60 and gives "1:00
// left".
std::string TimeLeft(double seconds) {
  const auto whole = static_cast<long long>(std::ceil(seconds));
  if (whole < 60) return std::to_string(whole) + " s left";
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld left", whole / 60, whole % 60);
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label_(std::move(label)),
      enabled_(enabled),
      terminal_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() {
  Finish();
}

// Divisions round down, so 100% appears only when all frames are done. For 50 of 200 frames after
// 2 s and a width of 30: 25%, 7 cells, 25 fps, 6 s left.
std::string ProgressBar::Describe(long long done, long long total, double seconds, int width) {
  total = std::max(total, 1LL);
  done = std::clamp(done, 0LL, total);
  const int percent = static_cast<int>(done * 100 / total);
  const int filled = static_cast<int>(done * width / total);
  std::string text = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
  char figures[96];
  std::snprintf(figures, sizeof figures, "%3d%%  %lld/%lld frames", percent, done, total);
  text += figures;
  // Rates from the first fraction of a second say nothing yet.
  if (seconds >= 0.5 && done > 0) {
    const double fps = done / seconds;
    std::snprintf(figures, sizeof figures, "  %.0f fps  ", fps);
    text += figures + TimeLeft((total - done) / fps);
  }
  return text;
}

void ProgressBar::Update(long long done, long long total) {
  std::lock_guard lock(mutex_);
  if (!enabled_ || finished_) return;
  done = std::clamp(done, 0LL, std::max(total, 1LL));
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - start_).count();
  if (terminal_) {
    const bool last = done >= total;
    // The last frame is drawn even within the redraw interval, so the bar does not stop short.
    if (done == lastDone_ || (drawn_ && !last && now - lastDraw_ < kRedrawInterval)) return;
    std::fprintf(stderr, "\r\033[K%s %s", label_.c_str(), Describe(done, total, seconds, 30).c_str());
    std::fflush(stderr);
    drawn_ = true;
    lastDraw_ = now;
  } else {
    // lastTenth_ starts at -1, so the first update prints a line even at 0%.
    const int tenth = static_cast<int>(done * 10 / std::max(total, 1LL));
    if (tenth == lastTenth_) return;
    std::fprintf(stderr, "%s %d%% (%lld/%lld frames)\n", label_.c_str(), tenth * 10, done, total);
    lastTenth_ = tenth;
  }
  lastDone_ = done;
}

void ProgressBar::Clear() {
  std::lock_guard lock(mutex_);
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  drawn_ = false;
  // Forgets the count, so that an update with the same number of frames draws again.
  lastDone_ = -1;
}

// The destructor calls this too; finished_ keeps a second call from adding another newline.
void ProgressBar::Finish() {
  std::lock_guard lock(mutex_);
  if (!enabled_ || finished_) return;
  finished_ = true;
  if (drawn_) std::fprintf(stderr, "\n");
}

}  // namespace facereel
