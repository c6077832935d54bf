/*
 * Runs a named worker as a child process, with its output in files that carry its name, so several
 * workers can share a directory. WaitReady polls that output for the sign of readiness. Stop and
 * Kill reap the child and set pid_ to -1, while AskToStop, Pause and Resume only send signals.
 */
#include "support/worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "support/e2e_run.h"
#include "support/serve_process.h"

extern char** environ;

namespace facereel::testing {

namespace fs = std::filesystem;

WorkerProcess::WorkerProcess(const fs::path& dir, std::string name, std::vector<std::string> args)
    : dir_(dir), name_(std::move(name)) {
  fs::create_directories(dir_);
  std::vector<std::string> words = {FACEREEL_BINARY, "worker", "--name", name_};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const fs::path out = dir_ / (name_ + "-stdout.txt"), err = dir_ / (name_ + "-stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number, and pid_ is unspecified after a failure, so it is reset.
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start facereel worker");
  }
}

WorkerProcess::~WorkerProcess() {
  if (pid_ > 0) Stop();
}

void WorkerProcess::WaitReady() const {
  int status = 0;
  bool ended = false;
  const bool ready = WaitUntil(
      [&] {
        // Checking for an early exit ends the wait at once instead of after 30 seconds.
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        return ended || Stdout().find(" renders ") != std::string::npos;
      },
      std::chrono::seconds(30), std::chrono::milliseconds(20));
  if (!ready || ended) throw std::runtime_error("facereel worker " + name_ + " did not start: " + Stderr());
}

std::string WorkerProcess::Stdout() const {
  return e2e::ReadText(dir_ / (name_ + "-stdout.txt"));
}
std::string WorkerProcess::Stderr() const {
  return e2e::ReadText(dir_ / (name_ + "-stderr.txt"));
}

int WorkerProcess::Stop() {
  if (pid_ <= 0) return -1;
  // A paused process would leave SIGTERM pending, so it is continued first.
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
  int status = 0;
  if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(20))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  // An exit code passes through as it is, while death by SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child is not reaped here and pid_ stays set, so Stop can still collect its status.
void WorkerProcess::AskToStop() const {
  kill(pid_, SIGCONT);
  kill(pid_, SIGTERM);
}

void WorkerProcess::Kill() {
  if (pid_ <= 0) return;
  // SIGKILL also ends a paused process, so no SIGCONT is needed.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void WorkerProcess::Pause() const {
  kill(pid_, SIGSTOP);
}
void WorkerProcess::Resume() const {
  kill(pid_, SIGCONT);
}

}  // namespace facereel::testing
