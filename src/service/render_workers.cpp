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
constexpr auto kFirstPause = std::chrono::seconds(1);
constexpr auto kLongestPause = std::chrono::seconds(30);
// Well under the shortest time after which a shared queue takes a quiet job over (--claim-after).
constexpr auto kHeartbeat = std::chrono::milliseconds(500);

// A render's progress, written to the queue, and whether the job is still wanted there.
class ProgressReport {
 public:
  ProgressReport(JobQueue& queue, const Job& job) : progress(job), queue_(queue) {}

  // For the runner: false once the job is no longer wanted.
  bool Take(const RenderProgress& p) {
    try {
      // Progress is written when it moved, and at least every kHeartbeat (a queue shared by many
      // machines takes a job over from a worker that went quiet); between, a read tells whether the job
      // is still wanted. The store stays small, which counts when the disk is nearly full.
      const auto now = std::chrono::steady_clock::now();
      if (p.frames != stored_.frames || p.totalFrames != stored_.totalFrames ||
          now - lastWrite_ >= kHeartbeat) {
        wanted = queue_.ReportProgress(progress.id, p.frames, p.totalFrames);
        stored_ = p;
        lastWrite_ = now;
        progress.totalFrames = p.totalFrames;
      } else {
        const auto current = queue_.Find(progress.id);
        wanted = current && current->status == JobStatus::Running;
      }
    } catch (const JobStoreError&) {
      // The store is busy or full for a moment; the render goes on.
    }
    return wanted;
  }

  bool wanted = true;
  Job progress;  // the job with the frame count the render reported

 private:
  JobQueue& queue_;
  RenderProgress stored_;
  std::chrono::steady_clock::time_point lastWrite_ = std::chrono::steady_clock::now();
};

}  // namespace

RenderWorkers::RenderWorkers(JobQueue& queue, const JobFiles& files, const TemplateLibrary& library,
                             fs::path program, int count, RenderWorkerSettings settings)
    : queue_(queue),
      files_(files),
      library_(library),
      program_(std::move(program)),
      settings_(std::move(settings)) {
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

std::optional<Job> RenderWorkers::ClaimOrWait(const std::stop_token& stop, std::chrono::milliseconds& pause) {
  try {
    auto job = queue_.Claim();
    if (pause.count() > 0) std::cerr << settings_.logName << ": the job store answers again\n";
    pause = std::chrono::milliseconds(0);
    return job;
  } catch (const JobStoreError& e) {
    pause = pause.count() == 0 ? std::chrono::milliseconds(kFirstPause)
                               : std::min<std::chrono::milliseconds>(pause * 2, kLongestPause);
    std::cerr << settings_.logName << ": " << e.what() << "; trying again in "
              << std::chrono::duration_cast<std::chrono::seconds>(pause).count() << " s\n";
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, pause, [] { return false; });
    return std::nullopt;
  }
}

void RenderWorkers::Work(const std::stop_token& stop) {
  std::chrono::milliseconds pause(0);
  while (!stop.stop_requested()) {
    const std::optional<Job> job = ClaimOrWait(stop, pause);
    if (job) {
      Render(*job, stop);
      continue;
    }
    if (pause.count() > 0 || queue_.ClaimWaitsForArrivals()) continue;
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
                                   (files_.WorkDir(job.id, job.attempts) / kResultName).string(),
                                   "-y"};
  const auto options = RenderArguments(job.request.options);
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

bool RenderWorkers::FinishQuietly(const std::string& id, JobStatus status, const std::string& error) {
  try {
    return queue_.Finish(id, status, error);
  } catch (const JobStoreError& e) {
    std::cerr << settings_.logName << ": job " << id << ": " << e.what() << "\n";
    return false;
  }
}

bool RenderWorkers::Publish(const Job& job, const fs::path& result) {
  bool stillOurs = false;
  try {
    stillOurs = queue_.ReportProgress(job.id, job.totalFrames, job.totalFrames);
  } catch (const JobStoreError&) {
  }
  if (!stillOurs) return true;  // dropped: no file of this attempt goes into place
  if (!files_.PublishResult(job.id, result)) return false;
  if (FinishQuietly(job.id, JobStatus::Done, "")) return true;
  // Not recorded: no result without a done job. Yet a job another worker took over and finished keeps
  // its result, which this one's rename replaced with a whole file of the same job.
  std::optional<Job> now;
  try {
    now = queue_.Find(job.id);
  } catch (const JobStoreError&) {
  }
  if (!now || now->status != JobStatus::Done) files_.DropResult(job.id);
  return true;
}

void RenderWorkers::Render(const Job& job, const std::stop_token& stop) {
  const std::vector<std::string> args = ArgumentsFor(job);
  if (args.empty()) {
    FinishQuietly(job.id, JobStatus::Failed,
                  "the template " + job.request.templateId + " is no longer in the library");
    files_.DropUploads(job.id);
    return;
  }
  // Earlier attempts' folders belong to renders that were taken over: whatever they still write is
  // refused, and nobody else would remove them.
  for (int earlier = 1; earlier < job.attempts; ++earlier) files_.DropWork(job.id, earlier);
  try {
    files_.ResetWork(job.id, job.attempts);
  } catch (const fs::filesystem_error& e) {
    FinishQuietly(job.id, JobStatus::Failed,
                  std::string("cannot make the job's folder: ") + e.code().message());
    files_.DropUploads(job.id);
    return;
  }
  ProgressReport report(queue_, job);
  const RenderOutcome outcome = settings_.runner(
      program_, args, [&](const RenderProgress& p) { return !stop.stop_requested() && report.Take(p); });
  const bool wanted = report.wanted;
  const Job& progress = report.progress;
  if (outcome.end == RenderEnd::Stopped && stop.stop_requested() && wanted) {
    // This process is stopping: the job goes to another, or stays running for the next process.
    files_.DropWork(job.id, job.attempts);
    try {
      queue_.HandBack(job.id);
    } catch (const JobStoreError& e) {
      std::cerr << settings_.logName << ": job " << job.id << ": " << e.what() << "\n";
    }
    return;
  }
  const fs::path result = files_.WorkDir(job.id, job.attempts) / kResultName;
  std::error_code ec;
  const bool whole = outcome.end == RenderEnd::Finished && fs::file_size(result, ec) > 0 && !ec;
  if (whole && Publish(progress, result)) {
    files_.DropWork(job.id, job.attempts);
    DropUploadsUnlessWanted(job.id);
    return;
  }
  // What the job leaves goes before its failure is recorded: on a full disk that frees the space the
  // record needs. Uploads stay for a job that may run again (here or, taken over, elsewhere).
  files_.DropWork(job.id, job.attempts);
  if (outcome.end == RenderEnd::Stopped || !wanted) {  // cancelled (recorded already) or taken over
    DropUploadsUnlessWanted(job.id);
    return;
  }
  const bool retried = queue_.MayRetry(job);
  if (!retried) files_.DropUploads(job.id);
  std::string error = outcome.error;
  if (outcome.end == RenderEnd::Finished)
    error = whole ? "the result could not be moved into place" : "the renderer wrote no result";
  std::optional<JobStatus> after;
  try {
    after = queue_.FailAttempt(job.id, error);
  } catch (const JobStoreError& e) {
    std::cerr << settings_.logName << ": job " << job.id << ": " << e.what() << "\n";
    return;
  }
  if (retried && after != JobStatus::Queued) DropUploadsUnlessWanted(job.id);
}

void RenderWorkers::DropUploadsUnlessWanted(const std::string& id) {
  std::optional<Job> now;
  try {
    now = queue_.Find(id);
  } catch (const JobStoreError&) {
    return;  // kept: a sweep can take them later, a job cannot do without them
  }
  if (!now || IsFinal(now->status)) files_.DropUploads(id);
}

}  // namespace facereel::service
