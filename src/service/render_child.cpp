#include "service/render_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace facereel::service {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPollMillis = 250;
constexpr auto kGraceBeforeKill = std::chrono::seconds(2);
// Renders yield to the service's own threads, so status calls stay quick with every core rendering.
constexpr int kRenderNiceness = 10;
constexpr const char* kErrorPrefix = "facereel: error: ";

// A pipe's two ends, closed when they go.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void CloseRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeRenderer(const char* program, char* const* argv, int errorFd, pid_t parent) {
  ::setpgid(0, 0);
  // The service blocks the stop signals in its threads (one thread waits for them); the renderer must
  // take them, to remove what it half wrote when it is stopped.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Ends the render should the thread that started it (and so the service) die, even by SIGKILL.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the service died before the line above
  ::setpriority(PRIO_PROCESS, 0, kRenderNiceness);
  const int devNull = ::open("/dev/null", O_RDWR);
  ::dup2(devNull, STDIN_FILENO);
  ::dup2(devNull, STDOUT_FILENO);
  ::dup2(errorFd, STDERR_FILENO);
  ::execv(program, argv);
  ::_exit(127);
}

std::string DescribeExit(int status) {
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 127) return "the renderer could not be started";
    return "the renderer ended with exit status " + std::to_string(WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status))
    return "the renderer stopped on signal " + std::to_string(WTERMSIG(status)) + " (" +
           ::strsignal(WTERMSIG(status)) + ")";
  return "the renderer ended abnormally";
}

// Reads the child's standard error into lines, remembering the latest progress and error.
class ErrorStream {
 public:
  // Reads what is there; false once the child closed its end.
  bool ReadSome(int fd) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending_.find_first_of("\r\n")) != std::string::npos;) {
      Take(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
    }
    if (pending_.size() > 16384) pending_.clear();  // a line that long is nothing we read
    return true;
  }
  void Flush() {
    if (!pending_.empty()) Take(pending_);
    pending_.clear();
  }
  const RenderProgress& progress() const { return progress_; }
  const std::string& error() const { return error_; }

 private:
  void Take(std::string_view line) {
    if (auto p = ParseProgressLine(line)) progress_ = *p;
    if (auto e = ParseErrorLine(line)) error_ = *e;
  }
  std::string pending_;
  RenderProgress progress_;
  std::string error_;
};

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// SIGTERM to the child's group (the renderer removes what it half wrote), SIGKILL if it lingers.
int Stop(pid_t pid) {
  ::kill(-pid, SIGTERM);
  const auto deadline = Clock::now() + kGraceBeforeKill;
  int status = 0;
  while (Clock::now() < deadline) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid, SIGKILL);
  return WaitFor(pid);
}

}  // namespace

std::optional<RenderProgress> ParseProgressLine(std::string_view line) {
  // "<label> <percent>% (<done>/<total> frames)"
  const size_t open = line.rfind('(');
  const size_t slash = line.find('/', open == std::string_view::npos ? 0 : open);
  if (open == std::string_view::npos || slash == std::string_view::npos || !line.ends_with(" frames)"))
    return std::nullopt;
  RenderProgress p;
  const char* doneEnd = line.data() + slash;
  const char* totalEnd = line.data() + line.size() - std::string_view(" frames)").size();
  const auto whole = [](const char* first, const char* last, long long& value) {
    const auto parsed = std::from_chars(first, last, value);
    return parsed.ec == std::errc() && parsed.ptr == last;
  };
  if (!whole(line.data() + open + 1, doneEnd, p.frames) || !whole(doneEnd + 1, totalEnd, p.totalFrames))
    return std::nullopt;
  return p;
}

std::optional<std::string> ParseErrorLine(std::string_view line) {
  if (!line.starts_with(kErrorPrefix)) return std::nullopt;
  return std::string(line.substr(std::string_view(kErrorPrefix).size()));
}

RenderOutcome RunRenderChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                             const ProgressCallback& onProgress) {
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Pipe errors;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return {RenderEnd::Failed, std::string("cannot start the renderer: ") + std::strerror(errno)};
  if (pid == 0) BecomeRenderer(words[0].c_str(), argv.data(), errors.write, parent);
  ::setpgid(pid, pid);  // also here, so that a stop right after the fork reaches the group
  errors.CloseWrite();

  ErrorStream stream;
  bool open = true;
  auto lastReport = Clock::now() - std::chrono::seconds(1);
  while (open) {
    pollfd fd{errors.read, POLLIN, 0};
    const int ready = ::poll(&fd, 1, kPollMillis);
    if (ready > 0) open = stream.ReadSome(errors.read);
    if (Clock::now() - lastReport >= std::chrono::milliseconds(kPollMillis)) {
      lastReport = Clock::now();
      if (!onProgress(stream.progress())) {
        Stop(pid);
        return {RenderEnd::Stopped, "stopped"};
      }
    }
  }
  stream.Flush();
  const int status = WaitFor(pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    onProgress(stream.progress());
    return {RenderEnd::Finished, ""};
  }
  return {RenderEnd::Failed, stream.error().empty() ? DescribeExit(status) : stream.error()};
}

}  // namespace facereel::service
