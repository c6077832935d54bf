#pragma once
// Where a job's files lie in the service's data folder. Every name is made from the job's generated id
// (IsWellFormedJobId) and fixed words, never from anything a client sent, so no upload can name a path.
//
//   DIR/uploads/<id>/photo, DIR/uploads/<id>/template   what the client sent, until the job is final
//   DIR/work/<id>.<attempt>/                             a render's own folder, emptied after; one per
//                                                        attempt, as two may overlap when a job is taken over
//   DIR/results/<id>.mp4                                 a done job's whole result, put there by rename
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace facereel::service {

enum class StoreProblem {
  Full,     // no space left on the device (or over a quota)
  Failure,  // any other write error
};

struct StoreError {
  StoreProblem problem;
  std::string message;
};

class JobFiles {
 public:
  // Ensures: the folders made under `dataDir`. Throws std::filesystem::filesystem_error when it cannot.
  explicit JobFiles(std::filesystem::path dataDir);

  const std::filesystem::path& DataDir() const { return dataDir_; }

  // Requires (all that take an id): IsWellFormedJobId(id); std::invalid_argument otherwise.
  std::filesystem::path Upload(const std::string& id, std::string_view part) const;  // part: photo, template
  std::filesystem::path WorkDir(const std::string& id, int attempt) const;
  std::filesystem::path Result(const std::string& id) const;

  // Requires: part "photo" or "template". Ensures: the bytes stored whole under Upload(id, part), or
  //   nothing stored and the problem.
  std::optional<StoreError> SaveUpload(const std::string& id, std::string_view part,
                                       std::string_view bytes) const;
  void DropUploads(const std::string& id) const;
  // Ensures: WorkDir(id, attempt) exists and is empty.
  void ResetWork(const std::string& id, int attempt) const;
  void DropWork(const std::string& id, int attempt) const;
  // Ensures: `file` (inside a WorkDir of the job) moved to Result(id) in one step, replacing an earlier one.
  //   False when the move failed; nothing is then at Result(id) unless it was before.
  bool PublishResult(const std::string& id, const std::filesystem::path& file) const;
  void DropResult(const std::string& id) const;

 private:
  std::filesystem::path dataDir_;
};

}  // namespace facereel::service
