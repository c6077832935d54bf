#include "service/render_workers.h"

#include <chrono>
#include <iostream>

#include "service/render_child.h"
#include "service/render_options.h"

namespace facereel::service {

namespace fs = std::filesystem;

namespace {

// How long an idle worker waits before it looks at the queue again without being woken: another
// process may share the queue.
constexpr auto kIdleWait = std::chrono::milliseconds(500);
constexpr const char* kResultName = "result.mp4";

}  // namespace

RenderWorkers::RenderWorkers(JobQueue& queue, const JobFiles& files, const TemplateLibrary& library,
                             fs::path program, int count)
    : queue_(queue), files_(files), library_(library), program_(std::move(program)) {
  for (int i = 0; i < count; ++i) threads_.emplace_back([this](std::stop_token stop) { Work(stop); });
}

RenderWorkers::~RenderWorkers() {
  for (auto& t : threads_) t.request_stop();
  Wake();
  threads_.clear();
}

void RenderWorkers::Wake() {
  std::lock_guard lock(mutex_);
  ++wakes_;
  wake_.notify_all();
}

void RenderWorkers::Work(const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    std::optional<Job> job;
    try {
      job = queue_.Claim();
    } catch (const JobStoreError& e) {
      std::cerr << "facereel serve: " << e.what() << "\n";
    }
    if (job) {
      Render(*job, stop);
      continue;
    }
    std::unique_lock lock(mutex_);
    const unsigned long long seen = wakes_;
    wake_.wait_for(lock, stop, kIdleWait, [&] { return wakes_ != seen; });
  }
}

std::vector<std::string> RenderWorkers::ArgumentsFor(const Job& job) const {
  fs::path video = files_.Upload(job.id, "template");
  if (!job.request.templateId.empty()) {
    const auto t = library_.Find(job.request.templateId);
    if (!t) return {};
    video = t->file;
  }
  std::vector<std::string> args = {"render",
                                   "--video",
                                   video.string(),
                                   "--photo",
                                   files_.Upload(job.id, "photo").string(),
                                   "--output",
                                   (files_.WorkDir(job.id) / kResultName).string(),
                                   "-y"};
  const auto options = RenderArguments(job.request.options);
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

bool RenderWorkers::FinishQuietly(const std::string& id, JobStatus status, const std::string& error) {
  try {
    return queue_.Finish(id, status, error);
  } catch (const JobStoreError& e) {
    std::cerr << "facereel serve: job " << id << ": " << e.what() << "\n";
    return false;
  }
}

void RenderWorkers::Render(const Job& job, const std::stop_token& stop) {
  const std::vector<std::string> args = ArgumentsFor(job);
  if (args.empty()) {
    FinishQuietly(job.id, JobStatus::Failed,
                  "the template " + job.request.templateId + " is no longer in the library");
    files_.DropUploads(job.id);
    return;
  }
  try {
    files_.ResetWork(job.id);
  } catch (const fs::filesystem_error& e) {
    FinishQuietly(job.id, JobStatus::Failed,
                  std::string("cannot make the job's folder: ") + e.code().message());
    files_.DropUploads(job.id);
    return;
  }
  bool wanted = true;
  RenderProgress stored;
  const RenderOutcome outcome = RunRenderChild(program_, args, [&](const RenderProgress& p) {
    if (stop.stop_requested()) return false;
    try {
      // Progress is written when it moved; between, a read tells whether the job is still wanted. The
      // store stays small, which counts when the disk is nearly full.
      if (p.frames != stored.frames || p.totalFrames != stored.totalFrames) {
        wanted = queue_.ReportProgress(job.id, p.frames, p.totalFrames);
        stored = p;
      } else {
        const auto now = queue_.Find(job.id);
        wanted = now && now->status == JobStatus::Running;
      }
    } catch (const JobStoreError&) {
      // The store is busy or full for a moment; the render goes on.
    }
    return wanted;
  });
  if (outcome.end == RenderEnd::Stopped && stop.stop_requested() && wanted) {
    // The service is stopping: the job stays running, for the next process to run again.
    files_.DropWork(job.id);
    return;
  }
  const fs::path result = files_.WorkDir(job.id) / kResultName;
  std::error_code ec;
  const bool whole = outcome.end == RenderEnd::Finished && fs::file_size(result, ec) > 0 && !ec;
  if (whole && files_.PublishResult(job.id, result)) {
    files_.DropWork(job.id);
    files_.DropUploads(job.id);
    if (!FinishQuietly(job.id, JobStatus::Done, ""))
      files_.DropResult(
          job.id);  // cancelled at the last moment, or not recorded: no result without a done job
    return;
  }
  // What the job leaves goes before its failure is recorded: on a full disk that frees the space the
  // record needs.
  files_.DropWork(job.id);
  files_.DropUploads(job.id);
  if (outcome.end == RenderEnd::Stopped) return;  // cancelled: recorded already
  std::string error = outcome.error;
  if (outcome.end == RenderEnd::Finished)
    error = whole ? "the result could not be moved into place" : "the renderer wrote no result";
  FinishQuietly(job.id, JobStatus::Failed, error);
}

}  // namespace facereel::service
