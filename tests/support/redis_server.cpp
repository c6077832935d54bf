/*
 * Runs a real redis-server as a child process for the lifetime of a RedisServer object. The
 * constructor settles the folder and port once, and Start reuses them, so Kill followed by Start
 * brings the server back on the same data and address. pid_ is the shared state: positive while
 * there is a child to stop and reap, -1 otherwise.
 */
#include "support/redis_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "service/redis_connection.h"

extern char** environ;

namespace facereel::testing {

namespace fs = std::filesystem;

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back. A failure
  // returns 0.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  return ok ? ntohs(address.sin_port) : 0;
}

RedisServer::RedisServer(fs::path dir, std::string appendfsync, int port)
    : dir_(std::move(dir)),
      appendfsync_(std::move(appendfsync)),
      port_(port != 0 ? port : FreeLoopbackPort()) {
  // The folder must exist before Start, as the server works and logs in it.
  fs::create_directories(dir_);
  Start();
}

RedisServer::~RedisServer() {
  // Guards against signalling after Kill: kill with a process id of -1 would reach every process
  // the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

void RedisServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Call this only when no server of this object is running: pid_ is overwritten, and the earlier
// process could no longer be stopped or reaped.
void RedisServer::Start() {
  const std::vector<std::string> args = {"redis-server",
                                         "--port",
                                         std::to_string(port_),
                                         "--bind",
                                         "127.0.0.1",
                                         "--dir",
                                         dir_.string(),
                                         "--appendonly",
                                         "yes",
                                         "--appendfsync",
                                         appendfsync_,
                                         "--save",
                                         "",
                                         "--logfile",
                                         (dir_ / "redis.log").string()};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0) {
    // A failed spawn may leave pid_ undefined, so it is reset for the checks in Kill and the
    // destructor.
    pid_ = -1;
    ADD_FAILURE() << "cannot start redis-server";
    throw std::runtime_error("no redis-server");
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    // A spawned process is not yet listening, so refused connections are expected at first. They
    // surface as JobStoreError and lead to another try 20 ms later, until the deadline; other
    // exceptions pass through.
    try {
      service::RedisConnection connection({"127.0.0.1", port_, 0}, std::chrono::milliseconds(200));
      if (connection.Command({"PING"}).text == "PONG") return;
    } catch (const service::JobStoreError&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "redis-server did not answer on port " << port_;
  throw std::runtime_error("redis-server did not start");
}

}  // namespace facereel::testing
