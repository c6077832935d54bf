#pragma once
// `facereel serve`: the page and the HTTP API, jobs kept in DIR/jobs.sqlite3 (one machine) or on a Redis
// queue that `facereel worker` processes on any machines render from too; rendered by N workers of its
// own (none with a queue and --workers 0), each job in its own `facereel render` child.
#include <string>

namespace facereel {

struct ServeRequest {
  std::string listen = "127.0.0.1:8080";  // host:port; port 0 takes any free port
  std::string dataDir = "facereel-data";
  std::string templatesDir;  // empty: the demo templates
  int workers = -1;          // -1: the default for this machine (DefaultServeWorkers); 0 with a queue only
  std::string queue;         // redis://HOST:PORT[/DB]: jobs on Redis, shared with other processes
  std::string tokenFile;     // needed for any address other than loopback
  std::string maxUpload = "200M";
  long long maxQueued = 100;
};

// Render workers that give the most jobs a minute on `cores` cores (bench/serve-throughput.sh).
int DefaultServeWorkers(int cores);

// True for addresses only this machine reaches: 127.0.0.0/8, ::1, localhost.
bool IsLoopbackHost(const std::string& host);

// Bytes of a size such as "200M", "1G", "512K" or "1000000"; 0 for text that is no size.
unsigned long long ParseByteSize(const std::string& text);

int RunServe(const ServeRequest& request);

}  // namespace facereel
