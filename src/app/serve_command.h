#pragma once
// `facereel serve`: the page and the HTTP API on one machine, jobs kept in DIR/jobs.sqlite3, rendered
// by N workers, each job in its own `facereel render` child.
#include <string>

namespace facereel {

struct ServeRequest {
  std::string listen = "127.0.0.1:8080";  // host:port; port 0 takes any free port
  std::string dataDir = "facereel-data";
  std::string templatesDir;  // empty: the demo templates
  int workers = 0;           // 0: the default for this machine (DefaultServeWorkers)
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
