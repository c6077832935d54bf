#pragma once
// The threads that render a queue's jobs on this machine: each claims the oldest queued job, renders
// it in a `facereel render` child, and stores the outcome; a done job's result is a whole file put in
// place by rename before the job is called done. A job cancelled while it renders has its child
// stopped and its files removed.
//
//   RenderWorkers workers(queue, files, library, program, 4);
//   workers.Wake();   // after a submit, so that an idle worker starts at once
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/job_files.h"
#include "service/job_queue.h"
#include "service/render_child.h"
#include "service/template_library.h"

namespace facereel::service {

// Renders one job's arguments as RunRenderChild does; a stand-in can take its place in tests.
using RenderRunner = std::function<RenderOutcome(
    const std::filesystem::path& program, const std::vector<std::string>& args, const ProgressCallback&)>;

// The name the workers' messages start with, and how they render.
struct RenderWorkerSettings {
  std::string logName = "facereel serve";
  RenderRunner runner = RunRenderChild;
};

class RenderWorkers {
 public:
  // Requires: `program` the facereel executable; queue, files and library outlive the workers.
  RenderWorkers(JobQueue& queue, const JobFiles& files, const TemplateLibrary& library,
                std::filesystem::path program, int count, RenderWorkerSettings settings = {});
  // Ensures: running children stopped, every thread joined; their jobs handed back (JobQueue::HandBack):
  //   to another process at once, or left running for the next process (JobQueue::RequeueInterrupted).
  ~RenderWorkers();
  RenderWorkers(const RenderWorkers&) = delete;
  RenderWorkers& operator=(const RenderWorkers&) = delete;

  void Wake();
  int Count() const { return static_cast<int>(threads_.size()); }

 private:
  void Work(const std::stop_token& stop);
  void Render(const Job& job, const std::stop_token& stop);
  std::vector<std::string> ArgumentsFor(const Job& job) const;
  // Whether the job changed; a store that cannot be written is logged, not thrown.
  bool FinishQuietly(const std::string& id, JobStatus status, const std::string& error);
  // The finished render's result put in place and the job done, unless it was taken from this worker
  //   meanwhile (cancelled, or taken over by another worker, which then owns the one result file).
  //   False when the result could not be moved into place.
  bool Publish(const Job& job, const std::filesystem::path& result);
  // The job's uploads removed, unless it is still queued or running (here or elsewhere).
  void DropUploadsUnlessWanted(const std::string& id);
  // Claim, or nothing while the store cannot be reached (said once, then tried again after a pause
  //   that grows up to half a minute).
  std::optional<Job> ClaimOrWait(const std::stop_token& stop, std::chrono::milliseconds& pause);

  JobQueue& queue_;
  const JobFiles& files_;
  const TemplateLibrary& library_;
  std::filesystem::path program_;
  RenderWorkerSettings settings_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  unsigned long long wakes_ = 0;  // counts Wake calls, so a waiting worker knows it was woken
  std::vector<std::jthread> threads_;
};

}  // namespace facereel::service
