/*
 * Builds the paths of a job's files and stores, moves and removes what lies there. The public
 * methods that take an id pass it through CheckedId before touching the disk. SaveUpload writes
 * beside its target and renames, and PublishResult renames out of the work folder, so a file
 * appears under its final name in one step.
 */
#include "service/job_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "service/job.h"

namespace facereel::service {

namespace fs = std::filesystem;

namespace {

// Hands back the caller's own string, not a copy, so it can stand inside a path expression and
// throw before the path is used.
const std::string& CheckedId(const std::string& id) {
  if (!IsWellFormedJobId(id)) throw std::invalid_argument("not a job id: " + id);
  return id;
}

// A full device, an exceeded quota and a file over the size limit all count as Full; other errno
// values are Failure.
StoreError ErrorFor(int error) {
  const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
  return {full ? StoreProblem::Full : StoreProblem::Failure, std::strerror(error)};
}

// Writes all of `bytes` to a new file at `path`, flushed; the errno of the first failure, or 0.
int WriteWhole(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = 0;
  // A write may take only part of the bytes, so the next one starts at `done`. An interrupted
  // write (EINTR) sets no error and is tried again.
  for (size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // The descriptor is closed on failure too, but an earlier error is kept over one from close.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

JobFiles::JobFiles(fs::path dataDir) : dataDir_(std::move(dataDir)) {
  for (const char* folder : {"uploads", "work", "results"}) fs::create_directories(dataDir_ / folder);
}

fs::path JobFiles::Upload(const std::string& id, std::string_view part) const {
  if (part != "photo" && part != "template") throw std::invalid_argument("not an upload part");
  return dataDir_ / "uploads" / CheckedId(id) / std::string(part);
}

fs::path JobFiles::WorkDir(const std::string& id, int attempt) const {
  return dataDir_ / "work" / (CheckedId(id) + "." + std::to_string(attempt));
}

fs::path JobFiles::Result(const std::string& id) const {
  return dataDir_ / "results" / (CheckedId(id) + ".mp4");
}

std::optional<StoreError> JobFiles::SaveUpload(const std::string& id, std::string_view part,
                                               std::string_view bytes) const {
  const fs::path target = Upload(id, part);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return ErrorFor(ec.value());
  const fs::path partial = target.string() + ".partial";
  // WriteWhole flushes before the rename below, so the final name does not come to stand for bytes
  // not yet on disk.
  if (const int error = WriteWhole(partial, bytes)) {
    fs::remove(partial, ec);
    return ErrorFor(error);
  }
  fs::rename(partial, target, ec);
  if (ec) {
    fs::remove(partial, ec);
    return ErrorFor(ec.value());
  }
  return std::nullopt;
}

void JobFiles::DropUploads(const std::string& id) const {
  std::error_code ec;
  // Without the id check an empty id would name the whole uploads folder here.
  fs::remove_all(dataDir_ / "uploads" / CheckedId(id), ec);
}

void JobFiles::ResetWork(const std::string& id, int attempt) const {
  // create_directories leaves an existing folder's contents alone, so the old folder must go
  // first.
  DropWork(id, attempt);
  fs::create_directories(WorkDir(id, attempt));
}

void JobFiles::DropWork(const std::string& id, int attempt) const {
  std::error_code ec;
  fs::remove_all(WorkDir(id, attempt), ec);
}

bool JobFiles::PublishResult(const std::string& id, const fs::path& file) const {
  std::error_code ec;
  // Rename works only within one filesystem: "work" and "results" must stay on the same one.
  fs::rename(file, Result(id), ec);
  return !ec;
}

void JobFiles::DropResult(const std::string& id) const {
  std::error_code ec;
  fs::remove(Result(id), ec);
}

}  // namespace facereel::service
