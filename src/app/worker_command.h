#pragma once
// `facereel worker`: renders the jobs of a Redis queue that any number of `facereel serve` processes
// fill, on any number of machines that mount the same store folder.
#include <string>

namespace facereel {

struct WorkerRequest {
  std::string queue;         // redis://HOST:PORT[/DB]
  std::string storeDir;      // the store every host mounts at the same path (uploads, results)
  std::string templatesDir;  // empty: the demo templates
  int jobs = 0;              // renders at once; 0: the default for this machine (DefaultServeWorkers)
  double claimAfter = 30;    // seconds without a heartbeat before another worker takes a job over
  int maxAttempts = 3;
  std::string name;           // this worker's consumer name; empty: HOST-PID
  double standInRender = -1;  // test mode: no render, a pause of this many seconds per job
};

int RunWorker(const WorkerRequest& request);

}  // namespace facereel
