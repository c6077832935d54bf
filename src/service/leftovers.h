#pragma once
// What a service killed at a bad moment leaves in its data folder: uploads of a post it never queued,
// the work folder of a render it never finished. Swept at start, before any worker runs.
#include "service/job_files.h"
#include "service/job_queue.h"

namespace facereel::service {

// Requires: no worker renders from `files` yet. Ensures: every work folder removed (a queued job's
//   render starts afresh), and every upload folder that belongs to no queued or running job; returns
//   how many folders went.
int RemoveLeftovers(JobQueue& queue, const JobFiles& files);

}  // namespace facereel::service
