#pragma once
// A `facereel worker` started by a test, stopped (or killed, paused, resumed) by its process id.
//
//   WorkerProcess worker(dir, "w1", {"--queue", redis.Url(), "--store", store});
//   worker.WaitReady();
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace facereel::testing {

class WorkerProcess {
 public:
  // Starts `facereel worker --name <name> <args>`, its output in <dir>/<name>-stdout.txt and -stderr.txt.
  WorkerProcess(const std::filesystem::path& dir, std::string name, std::vector<std::string> args);
  ~WorkerProcess();  // Stop, unless it ended before
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Waits until it says it renders; throws when it ends or stays silent for 30 s.
  void WaitReady() const;
  const std::string& Name() const { return name_; }
  pid_t Pid() const { return pid_; }
  std::string Stdout() const;
  std::string Stderr() const;

  // SIGTERM and reaped: its exit status.
  int Stop();
  // SIGTERM only, so that many workers stop side by side; Stop then reaps.
  void AskToStop() const;
  void Kill();          // SIGKILL and reaped
  void Pause() const;   // SIGSTOP
  void Resume() const;  // SIGCONT

 private:
  std::filesystem::path dir_;
  std::string name_;
  pid_t pid_ = -1;
};

}  // namespace facereel::testing
