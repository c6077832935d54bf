/*
 * Gives a job its id, its status names, its timestamps and the JSON it is shown as. ToJson draws
 * on the rest: StatusName for the state, Job::Progress for the fraction done, IsoTime for the
 * three times. NewJobId and IsWellFormedJobId share one alphabet and one length, so what the first
 * makes the second accepts.
 */
#include "service/job.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <random>

namespace facereel::service {

namespace {

constexpr std::array<std::pair<JobStatus, std::string_view>, 5> kStatusNames{{
    {JobStatus::Queued, "queued"},
    {JobStatus::Running, "running"},
    {JobStatus::Done, "done"},
    {JobStatus::Failed, "failed"},
    {JobStatus::Cancelled, "cancelled"},
}};

// Changing the alphabet or the length makes IsWellFormedJobId refuse ids handed out before, and
// JobFiles then throws for them.
constexpr std::string_view kIdAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kIdLength = 24;

// UTC with milliseconds: 1700000000123 gives "2023-11-14T22:13:20.123Z". Zero or less stands for a
// time not reached yet and becomes JSON null.
nlohmann::json IsoTime(UnixMillis millis) {
  if (millis <= 0) return nullptr;
  const std::time_t seconds = millis / 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis % 1000));
  return std::string(text);
}

}  // namespace

std::string_view StatusName(JobStatus status) {
  for (const auto& [s, name] : kStatusNames)
    if (s == status) return name;
  return "unknown";
}

std::optional<JobStatus> ParseStatus(std::string_view name) {
  for (const auto& [s, n] : kStatusNames)
    if (n == name) return s;
  return std::nullopt;
}

bool IsFinal(JobStatus status) {
  return status == JobStatus::Done || status == JobStatus::Failed || status == JobStatus::Cancelled;
}

UnixMillis NowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double Job::Progress() const {
  // A done job shows 1 even when its last reported frame count fell short of the total.
  if (status == JobStatus::Done) return 1;
  // No total is known yet; this also keeps the division below from dividing by zero. 30 of 120
  // frames give 0.25.
  if (totalFrames <= 0) return 0;
  return std::clamp(static_cast<double>(frames) / static_cast<double>(totalFrames), 0.0, 1.0);
}

nlohmann::json ToJson(const Job& job) {
  nlohmann::json shown = {
      {"id", job.id},
      {"status", StatusName(job.status)},
      {"progress", job.Progress()},
      {"frames", job.frames},
      {"totalFrames", job.totalFrames},
      {"error", job.error.empty() ? nlohmann::json(nullptr) : nlohmann::json(job.error)},
      {"template",
       job.request.templateId.empty() ? nlohmann::json(nullptr) : nlohmann::json(job.request.templateId)},
      {"options", job.request.options},
      {"attempts", job.attempts},
      {"created", IsoTime(job.created)},
      {"started", IsoTime(job.started)},
      {"finished", IsoTime(job.finished)},
  };
  return shown;
}

std::string NewJobId() {
  // One generator per thread, seeded from the system's entropy: ids must not be guessable, as the id
  // is all a client needs to read a job's result.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  // Both bounds are inclusive, hence the - 1: indexes run from 0 to 35.
  std::uniform_int_distribution<size_t> pick(0, kIdAlphabet.size() - 1);
  std::string id(kIdLength, ' ');
  for (char& c : id) c = kIdAlphabet[pick(generator)];
  return id;
}

// The alphabet has no slash, dot or upper-case letter, so an accepted id is a single plain path
// component; JobFiles builds its paths on that.
bool IsWellFormedJobId(std::string_view id) {
  return id.size() == kIdLength && std::all_of(id.begin(), id.end(), [](char c) {
           return kIdAlphabet.find(c) != std::string_view::npos;
         });
}

}  // namespace facereel::service
