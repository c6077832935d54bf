#pragma once
// A real redis-server for a test: started on a free loopback port with its files in a folder of the
// test's, append-only; with appendfsync "always" a restart on the same folder finds every write that was
// acknowledged before a kill, with "everysec" (faster) up to the last second's may be missing. Stopped by
// its process id.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace facereel::testing {

class RedisServer {
 public:
  // Ensures: the server answers PING. Fails the test (and throws) when it does not within 5 s.
  // `port` 0: a free one.
  explicit RedisServer(std::filesystem::path dir, std::string appendfsync = "always", int port = 0);
  ~RedisServer();  // SIGTERM, then waits
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  int Port() const { return port_; }
  std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
  pid_t Pid() const { return pid_; }

  // SIGKILL and reaped: nothing of it runs on.
  void Kill();
  // Started again on the same folder and port (after Kill).
  void Start();

 private:
  std::filesystem::path dir_;
  std::string appendfsync_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreeLoopbackPort();

}  // namespace facereel::testing
