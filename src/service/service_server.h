#pragma once
// The HTTP side of the service: the page (static files), the JSON API of docs/api.md, the progress
// events, results with byte ranges, and the metrics. Uploads are checked here, before a job is queued:
// size, type by content, faces in the photo, the options against their table.
//
//   ServiceServer server(config, queue, files, library, inspector, [&] { workers.Wake(); });
//   int port = server.Bind();   // 0: could not bind
//   server.Run();               // until Stop() from another thread
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "service/job_files.h"
#include "service/job_queue.h"
#include "service/media_inspector.h"
#include "service/template_library.h"

namespace httplib {
class Server;
}

namespace facereel::service {

struct ServiceConfig {
  std::string host = "127.0.0.1";
  int port = 8080;                        // 0: any free port
  std::string token;                      // empty: no token asked for (loopback only)
  size_t maxUpload = 200u * 1024 * 1024;  // bytes of one request
  long long maxQueued = 100;              // jobs waiting; more are refused with 429
  std::filesystem::path pageDir;          // the page's files; empty: no page
  int workers = 1;                        // as shown by /metrics
};

class ServiceServer {
 public:
  // Requires: everything given outlives the server.
  ServiceServer(ServiceConfig config, JobQueue& queue, const JobFiles& files, TemplateLibrary& library,
                MediaInspector& inspector, std::function<void()> onSubmit);
  ~ServiceServer();
  ServiceServer(const ServiceServer&) = delete;
  ServiceServer& operator=(const ServiceServer&) = delete;

  // Ensures: the port listened on; 0 when the address cannot be bound.
  int Bind();
  // Requires: Bind succeeded. Serves until Stop.
  void Run();
  // Safe from any thread (and from a signal-watching thread): ends Run and any event streams.
  void Stop();

 private:
  void Route();
  struct Handlers;

  ServiceConfig config_;
  JobQueue& queue_;
  const JobFiles& files_;
  TemplateLibrary& library_;
  MediaInspector& inspector_;
  std::function<void()> onSubmit_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<httplib::Server> http_;
};

}  // namespace facereel::service
