/*
 * Keeps jobs as rows of one SQLite table and moves them from queued through running to a final
 * status. Each public method holds mutex_ while it uses the connection, and FindLocked relies on
 * its caller for that. Submit and Claim decide on what they have just read, so they read and write
 * in one transaction; the other changes are single UPDATEs whose WHERE clause lets only rows of
 * the right status through. Statement and Execute turn SQLite's error codes into JobStoreError.
 */
#include "service/sqlite_job_queue.h"

#include <sqlite3.h>

#include <functional>
#include <vector>

namespace facereel::service {

namespace {

// Runs at every open, and IF NOT EXISTS leaves an existing table as it is, so a column added here
// would not reach old databases. seq gives the order of submission. The unique index covers only
// rows with a key, so any number of jobs can go without one; the index on status and seq serves
// the search in Claim.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS jobs (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  id TEXT NOT NULL UNIQUE,
  template_id TEXT NOT NULL,
  options TEXT NOT NULL,
  idempotency_key TEXT,
  status TEXT NOT NULL,
  frames INTEGER NOT NULL DEFAULT 0,
  total_frames INTEGER NOT NULL DEFAULT 0,
  error TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL,
  started INTEGER NOT NULL DEFAULT 0,
  finished INTEGER NOT NULL DEFAULT 0,
  attempts INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS jobs_idempotency ON jobs(idempotency_key) WHERE idempotency_key IS NOT NULL;
CREATE INDEX IF NOT EXISTS jobs_status ON jobs(status, seq);
)";

// ReadJob reads these by position, so the order here and the numbers there must change together.
constexpr const char* kColumns =
    "id, template_id, options, idempotency_key, status, frames, total_frames, error, created, started, "
    "finished, attempts";

// One prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // When this throws the destructor does not run, but a failed prepare leaves no statement to
  // finalize.
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Throw("prepare");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, columns in Text and Integer from 0. SQLITE_TRANSIENT makes SQLite
  // copy the text, so a temporary such as options.dump() may be passed.
  Statement& Bind(int index, const std::string& text) {
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int index, long long value) {
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  Statement& BindNull(int index) {
    Check(sqlite3_bind_null(stmt_, index));
    return *this;
  }
  // True while a row is there to read.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Throw("step");
    // A write has no rows to return, so one Step runs it and false means it succeeded; a failure
    // has thrown above.
    return false;
  }
  std::string Text(int column) const {
    // SQL NULL comes back as a null pointer and becomes an empty string, which is how a job
    // without an idempotency key reads.
    const auto* text = sqlite3_column_text(stmt_, column);
    return text ? reinterpret_cast<const char*>(text) : "";
  }
  long long Integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  void Check(int rc) const {
    if (rc != SQLITE_OK) Throw("bind");
  }
  [[noreturn]] void Throw(const char* step) const {
    throw JobStoreError(std::string("job store: ") + step + ": " + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // Copied before the free below, because SQLite allocated the message and must release it.
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw JobStoreError("job store: " + text);
  }
}

// BEGIN IMMEDIATE ... COMMIT, rolled back when the work throws.
void InTransaction(sqlite3* db, const std::function<void()>& work) {
  // IMMEDIATE takes the write lock at the start, so no other connection can change what the work
  // reads before it writes.
  Execute(db, "BEGIN IMMEDIATE");
  try {
    work();
    // Reached also when the work returns early, as Submit does for a full queue; the commit then
    // has nothing to store.
    Execute(db, "COMMIT");
  } catch (...) {
    // The result is ignored so that the first error is the one passed on. A failed COMMIT comes
    // through here too.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

Job ReadJob(const Statement& row) {
  Job job;
  job.id = row.Text(0);
  job.request.templateId = row.Text(1);
  // Parsing without exceptions gives a discarded value for damaged text, replaced below by an
  // empty object, so the rest of the job can still be read.
  job.request.options = nlohmann::json::parse(row.Text(2), nullptr, false);
  if (job.request.options.is_discarded()) job.request.options = nlohmann::json::object();
  job.request.idempotencyKey = row.Text(3);
  // A status text that ParseStatus does not know reads as failed.
  job.status = ParseStatus(row.Text(4)).value_or(JobStatus::Failed);
  job.frames = row.Integer(5);
  job.totalFrames = row.Integer(6);
  job.error = row.Text(7);
  job.created = row.Integer(8);
  job.started = row.Integer(9);
  job.finished = row.Integer(10);
  job.attempts = static_cast<int>(row.Integer(11));
  return job;
}

std::string Name(JobStatus status) {
  return std::string(StatusName(status));
}

}  // namespace

void SqliteJobQueue::Closer::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

SqliteJobQueue::SqliteJobQueue(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  // SQLite usually hands out a connection even when opening fails. Owning it before the check gets
  // it closed when the constructor throws.
  db_.reset(raw);
  if (rc != SQLITE_OK)
    throw JobStoreError("cannot open the job store " + file.string() + ": " +
                        (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  // Waits up to 5 seconds for another connection's lock before giving up. It is set first because
  // the statements below may need a lock themselves.
  sqlite3_busy_timeout(db_.get(), 5000);
  // WAL: readers never wait for the writer; NORMAL sync is durable across a process kill, which is
  // what the service must survive (a power cut may lose the last transactions, never corrupt).
  Execute(db_.get(), "PRAGMA journal_mode=WAL");
  Execute(db_.get(), "PRAGMA synchronous=NORMAL");
  Execute(db_.get(), kSchema);
}

SqliteJobQueue::~SqliteJobQueue() = default;

// Requires mutex_ to be held. Submit, Claim and Cancel call this and not Find, which would lock
// the same non-recursive mutex again.
std::optional<Job> SqliteJobQueue::FindLocked(const std::string& id) {
  Statement find(db_.get(), std::string("SELECT ") + kColumns + " FROM jobs WHERE id = ?");
  find.Bind(1, id);
  if (!find.Step()) return std::nullopt;
  return ReadJob(find);
}

SubmitResult SqliteJobQueue::Submit(const std::string& id, const JobRequest& request, long long maxQueued) {
  std::lock_guard lock(mutex_);
  SubmitResult result{SubmitOutcome::Created, std::nullopt};
  InTransaction(db_.get(), [&] {
    // Looked up before the limit is checked, so a retry of an accepted job gets that job even
    // while the queue is full.
    if (!request.idempotencyKey.empty()) {
      Statement earlier(db_.get(),
                        std::string("SELECT ") + kColumns + " FROM jobs WHERE idempotency_key = ?");
      earlier.Bind(1, request.idempotencyKey);
      if (earlier.Step()) {
        result = {SubmitOutcome::Existing, ReadJob(earlier)};
        return;
      }
    }
    Statement queued(db_.get(), "SELECT COUNT(*) FROM jobs WHERE status = 'queued'");
    queued.Step();
    // With a limit of 100, the submission that finds 100 waiting is refused. Running jobs do not
    // count.
    if (queued.Integer(0) >= maxQueued) {
      result = {SubmitOutcome::Full, std::nullopt};
      return;
    }
    Statement insert(db_.get(),
                     "INSERT INTO jobs (id, template_id, options, idempotency_key, status, created) "
                     "VALUES (?, ?, ?, ?, 'queued', ?)");
    insert.Bind(1, id).Bind(2, request.templateId).Bind(3, request.options.dump());
    // Stored as NULL, since the unique index would refuse a second job with an empty text as its
    // key.
    if (request.idempotencyKey.empty())
      insert.BindNull(4);
    else
      insert.Bind(4, request.idempotencyKey);
    insert.Bind(5, static_cast<long long>(NowMillis()));
    insert.Step();
    // Read back within the transaction, so the caller gets the table's defaults as well.
    result = {SubmitOutcome::Created, FindLocked(id)};
  });
  return result;
}

std::optional<Job> SqliteJobQueue::Find(const std::string& id) {
  std::lock_guard lock(mutex_);
  return FindLocked(id);
}

// Search and update share one transaction, so two workers, even of two processes, cannot take the
// same job. An empty queue gives nullopt.
std::optional<Job> SqliteJobQueue::Claim() {
  std::lock_guard lock(mutex_);
  std::optional<Job> claimed;
  InTransaction(db_.get(), [&] {
    Statement first(db_.get(), "SELECT id FROM jobs WHERE status = 'queued' ORDER BY seq LIMIT 1");
    if (!first.Step()) return;
    const std::string id = first.Text(0);
    // Start time and frame counts begin afresh with each attempt, so the rate shown for the job
    // covers the present attempt only.
    Statement run(db_.get(),
                  "UPDATE jobs SET status = 'running', started = ?, frames = 0, total_frames = 0, "
                  "attempts = attempts + 1 WHERE id = ?");
    run.Bind(1, static_cast<long long>(NowMillis())).Bind(2, id).Step();
    claimed = FindLocked(id);
  });
  return claimed;
}

// False means the job is not running any more, for instance because Cancel came in between; this
// is how the caller can learn of it.
bool SqliteJobQueue::ReportProgress(const std::string& id, long long frames, long long totalFrames) {
  std::lock_guard lock(mutex_);
  Statement update(db_.get(),
                   "UPDATE jobs SET frames = ?, total_frames = ? WHERE id = ? AND status = 'running'");
  update.Bind(1, frames).Bind(2, totalFrames).Bind(3, id).Step();
  // Counts the rows of the connection's latest change, which is this one only because the lock is
  // still held.
  return sqlite3_changes(db_.get()) > 0;
}

bool SqliteJobQueue::Finish(const std::string& id, JobStatus status, const std::string& error) {
  if (!IsFinal(status)) throw std::invalid_argument("Finish needs a final status");
  std::lock_guard lock(mutex_);
  // Only a running job can finish, so a cancellation that came first stands and the caller gets
  // false. A done job shows all its frames even if the last report was behind: 890 of 900 becomes
  // 900.
  Statement update(db_.get(),
                   "UPDATE jobs SET status = ?, error = ?, finished = ?, "
                   "frames = CASE WHEN ? = 'done' THEN total_frames ELSE frames END "
                   "WHERE id = ? AND status = 'running'");
  update.Bind(1, Name(status)).Bind(2, error).Bind(3, static_cast<long long>(NowMillis()));
  update.Bind(4, Name(status)).Bind(5, id).Step();
  return sqlite3_changes(db_.get()) > 0;
}

// A job that is already final is left alone and returned as it is; an unknown id gives nullopt.
std::optional<Job> SqliteJobQueue::Cancel(const std::string& id) {
  std::lock_guard lock(mutex_);
  Statement update(db_.get(),
                   "UPDATE jobs SET status = 'cancelled', finished = ? "
                   "WHERE id = ? AND status IN ('queued', 'running')");
  update.Bind(1, static_cast<long long>(NowMillis())).Bind(2, id).Step();
  return FindLocked(id);
}

// Takes every running job for an abandoned one, so it must come before any worker claims. The jobs
// keep their seq, and so their place ahead of later ones, and their count of attempts.
long long SqliteJobQueue::RequeueInterrupted() {
  std::lock_guard lock(mutex_);
  Statement update(
      db_.get(), "UPDATE jobs SET status = 'queued', frames = 0, total_frames = 0 WHERE status = 'running'");
  update.Step();
  return sqlite3_changes(db_.get());
}

QueueStats SqliteJobQueue::Stats() {
  std::lock_guard lock(mutex_);
  QueueStats stats;
  // GROUP BY gives no row for a status without jobs, so each one starts at 0 and is there for
  // callers that look it up.
  for (JobStatus s :
       {JobStatus::Queued, JobStatus::Running, JobStatus::Done, JobStatus::Failed, JobStatus::Cancelled})
    stats.jobsByStatus[s] = 0;
  Statement counts(db_.get(), "SELECT status, COUNT(*) FROM jobs GROUP BY status");
  while (counts.Step())
    if (auto s = ParseStatus(counts.Text(0))) stats.jobsByStatus[*s] = counts.Integer(1);
  Statement seconds(
      db_.get(),
      "SELECT COALESCE(SUM(finished - started), 0) FROM jobs WHERE status = 'done' AND started > 0");
  seconds.Step();
  // The times are in milliseconds: jobs of 1500 and 2500 ms add up to 4.0 seconds. With no done
  // job, COALESCE makes the sum 0.
  stats.renderSeconds = static_cast<double>(seconds.Integer(0)) / 1000.0;
  return stats;
}

}  // namespace facereel::service
