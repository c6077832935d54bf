#pragma once
// The threads that render a queue's jobs on this machine: each claims the oldest queued job, renders
// it in a `facereel render` child, and stores the outcome; a done job's result is a whole file put in
// place by rename before the job is called done. A job cancelled while it renders has its child
// stopped and its files removed.
//
//   RenderWorkers workers(queue, files, library, program, 4);
//   workers.Wake();   // after a submit, so that an idle worker starts at once
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "service/job_files.h"
#include "service/job_queue.h"
#include "service/template_library.h"

namespace facereel::service {

class RenderWorkers {
 public:
  // Requires: `program` the facereel executable; queue, files and library outlive the workers.
  RenderWorkers(JobQueue& queue, const JobFiles& files, const TemplateLibrary& library,
                std::filesystem::path program, int count);
  // Ensures: running children stopped, every thread joined; their jobs stay running in the queue, to be
  //   queued again by the next process (JobQueue::RequeueInterrupted).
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

  JobQueue& queue_;
  const JobFiles& files_;
  const TemplateLibrary& library_;
  std::filesystem::path program_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  unsigned long long wakes_ = 0;  // counts Wake calls, so a waiting worker knows it was woken
  std::vector<std::jthread> threads_;
};

}  // namespace facereel::service
