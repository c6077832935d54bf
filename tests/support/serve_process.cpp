/*
 * Runs the program under test as a child process and lets a test talk to it and end it. The
 * constructor starts the child with its output going to two files, then polls the stdout file
 * until the child names its port. Stop and Kill both signal the child and reap it. They share
 * pid_, where -1 means there is no child left to signal, so a later Stop or the destructor does
 * nothing.
 */
#include "support/serve_process.h"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>
#include <thread>

#include "support/e2e_run.h"

namespace facereel::testing {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(step);
  }
  // A last check after the deadline counts a condition that came true during the final sleep, and
  // gives a zero timeout one try.
  return done();
}

ServeProcess::ServeProcess(const fs::path& dir, std::vector<std::string> args,
                           std::vector<std::string> wrapper)
    : dir_(dir) {
  fs::create_directories(dir_);
  std::vector<std::string> words = std::move(wrapper);
  words.push_back(FACEREEL_BINARY);
  words.push_back("serve");
  const auto given = [&](const std::string& flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
  };
  // Port 0 lets the system pick a free port, which is why the real one has to be read from the
  // output.
  if (!given("--listen")) words.insert(words.end(), {"--listen", "127.0.0.1:0"});
  if (!given("--data")) words.insert(words.end(), {"--data", DataDir().string()});
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so words must not change before execvp.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const fs::path out = dir_ / "serve-stdout.txt", err = dir_ / "serve-stderr.txt";
  const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // A test that dies takes its server with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no death signal would come.
    if (getppid() != parent) _exit(127);
    // The copies made by dup2 do not inherit O_CLOEXEC, so they survive execvp while the originals
    // close.
    dup2(outFd, 1);
    dup2(errFd, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(outFd);
  close(errFd);
  if (pid_ < 0) throw std::runtime_error("cannot start " + words[0]);

  const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/)");
  int status = 0;
  const bool up = WaitUntil(
      [&] {
        std::smatch match;
        const std::string text = Stdout();
        // The slash after the digits keeps a half-written port from matching.
        if (std::regex_search(text, match, listening)) port_ = std::stoi(match[1]);
        return port_ != 0 || waitpid(pid_, &status, WNOHANG) == pid_;
      },
      std::chrono::seconds(30));
  if (!up || port_ == 0) {
    if (port_ == 0) pid_ = -1;  // ended already, or never said where it listens
    throw std::runtime_error("facereel serve did not start: " + Stderr());
  }
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) Stop();
}

httplib::Client ServeProcess::Client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::seconds(60));
  return client;
}

std::string ServeProcess::Stdout() const {
  return e2e::ReadText(dir_ / "serve-stdout.txt");
}

std::string ServeProcess::Stderr() const {
  return e2e::ReadText(dir_ / "serve-stderr.txt");
}

int ServeProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(10))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  // A child ended by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ServeProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace facereel::testing
