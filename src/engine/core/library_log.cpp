#include "engine/core/library_log.h"

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <opencv2/core/utils/logger.hpp>
#include <streambuf>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace facereel::engine {

namespace {

std::mutex sinkMutex;
LibraryLogSink currentSink;

void Deliver(std::string_view library, std::string_view line) {
  std::lock_guard lock(sinkMutex);
  if (currentSink && !line.empty()) currentSink(library, line);
}

// FFmpeg hands over pieces of lines; each thread's piece waits here for the rest of its line.
void OnFFmpegLine(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_INFO) return;  // FFmpeg's own level does not filter a callback's lines
  thread_local std::string pending;
  thread_local int printPrefix = 1;
  std::array<char, 1024> text{};
  av_log_format_line2(context, level, format, args, text.data(), static_cast<int>(text.size()), &printPrefix);
  pending += text.data();
  for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
    Deliver("ffmpeg", std::string_view(pending).substr(0, end));
}

// OpenCV writes its log lines to std::cerr with a fixed "[ WARN:...]" style head and offers no hook
// of its own, so std::cerr's buffer picks them out and passes every other line through.
class OpenCVLineFilter final : public std::streambuf {
 public:
  explicit OpenCVLineFilter(std::streambuf* terminal) : terminal_(terminal) {}
  // Static destruction can still flush std::cerr after this filter is gone (other libraries' stream
  // guards run later), so the terminal's own buffer goes back in first.
  ~OpenCVLineFilter() override {
    std::cerr.rdbuf(terminal_);
    if (!line_.empty() && !IsOpenCVLine())
      terminal_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
  }
  OpenCVLineFilter(const OpenCVLineFilter&) = delete;
  OpenCVLineFilter& operator=(const OpenCVLineFilter&) = delete;
  std::streambuf* terminal() const { return terminal_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char letter = traits_type::to_char_type(c);
    xsputn(&letter, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    for (std::streamsize i = 0; i < n; ++i) {
      line_ += s[i];
      if (s[i] == '\n') Flush();
    }
    return n;
  }
  // A line of our own that is flushed before its end (a question) must show at once.
  int sync() override {
    std::lock_guard lock(mutex_);
    if (!line_.empty() && !IsOpenCVLine()) Flush();
    return terminal_->pubsync();
  }

 private:
  bool IsOpenCVLine() const {
    static constexpr std::string_view heads[] = {
        "[FATAL:", "[ERROR:", "[ WARN:", "[ INFO:", "[DEBUG:", "[VERB"};
    for (std::string_view head : heads)
      if (std::string_view(line_).substr(0, head.size()) ==
          head.substr(0, std::min(head.size(), line_.size())))
        return true;
    return false;
  }
  void Flush() {
    if (IsOpenCVLine()) {
      std::string_view line(line_);
      if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
      Deliver("opencv", line);
    } else {
      terminal_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
    }
    line_.clear();
  }

  std::streambuf* terminal_;
  std::mutex mutex_;
  std::string line_;
};

void FilterOpenCVLines() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Lives as long as std::cerr may be written to.
    static OpenCVLineFilter filter(std::cerr.rdbuf());
    std::cerr.rdbuf(&filter);
  });
}

}  // namespace

void RouteLibraryLogs(LibraryLogSink sink) {
  {
    std::lock_guard lock(sinkMutex);
    currentSink = std::move(sink);
  }
  av_log_set_callback(OnFFmpegLine);
  // Information lines would go to std::cout, which carries the program's own output.
  cv::utils::logging::setLogLevel(currentSink ? cv::utils::logging::LOG_LEVEL_WARNING
                                              : cv::utils::logging::LOG_LEVEL_SILENT);
  if (currentSink) FilterOpenCVLines();
}

}  // namespace facereel::engine
