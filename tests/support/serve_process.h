#pragma once
// A `facereel serve` started by a test on a free loopback port and stopped by its process id.
//
//   ServeProcess server(ScratchDir("serve"), {"--workers", "1", "--templates", dir});
//   httplib::Client client = server.Client();
//   server.Kill();   // SIGKILL: the way to test a restart
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace httplib {
class Client;
}

namespace facereel::testing {

class ServeProcess {
 public:
  // Starts `facereel serve --listen 127.0.0.1:0 --data <dir>/data <args>` (or the listen and data
  // given in args) and waits until it says where it listens. `wrapper` goes before the program (for
  // example an unshare command line that runs it in a mount namespace). Throws when it does not start.
  ServeProcess(const std::filesystem::path& dir, std::vector<std::string> args,
               std::vector<std::string> wrapper = {});
  // Stops it with SIGTERM (SIGKILL after ten seconds) unless stopped before.
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::filesystem::path DataDir() const { return dir_ / "data"; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Client Client() const;
  std::string Stdout() const;
  std::string Stderr() const;

  // Ensures: the process ended by SIGTERM and reaped; its exit status.
  int Stop();
  // Ensures: the process ended by SIGKILL and reaped.
  void Kill();

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Waits until `done` holds or `timeout` passes; whether it held.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(50));

}  // namespace facereel::testing
