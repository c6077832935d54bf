#pragma once
// The engine's log: plain lines at three levels, no prefix or time stamp. Lines go to every sink that is
// registered; tests capture them with LogCapture. Safe to call from any thread.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace facereel::engine {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
  LogLevel level;
  std::string text;
};

class Log {
 public:
  using Sink = std::function<void(const LogLine&)>;

  static void Info(std::string_view text);
  static void Warning(std::string_view text);
  static void Error(std::string_view text);
  static void Write(LogLevel level, std::string_view text);

  // Returns a token for RemoveSink.
  static int AddSink(Sink sink);
  static void RemoveSink(int token);
};

// Collects every line logged while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  std::vector<std::string> texts(LogLevel level) const;
  std::vector<std::string> texts() const;  // every level, in order
  bool Contains(std::string_view text) const;
  bool Contains(LogLevel level, std::string_view text) const;
  void Clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
  int token_;
};

}  // namespace facereel::engine
