/*
 * Empties the work folder, then goes through the uploads and asks the queue about each folder's
 * job, keeping those of jobs not yet final.
 */
#include "service/leftovers.h"

namespace facereel::service {

namespace fs = std::filesystem;

int RemoveLeftovers(JobQueue& queue, const JobFiles& files) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(files.DataDir() / "work", ec)) {
    fs::remove_all(entry.path(), ec);
    ++removed;
  }
  for (const auto& entry : fs::directory_iterator(files.DataDir() / "uploads", ec)) {
    const std::string id = entry.path().filename().string();
    // A folder whose name is no job id is removed without asking the queue.
    const auto job = IsWellFormedJobId(id) ? queue.Find(id) : std::nullopt;
    if (job && !IsFinal(job->status)) continue;
    fs::remove_all(entry.path(), ec);
    ++removed;
  }
  return removed;
}

}  // namespace facereel::service
