#pragma once
// Recordings in progress live under hidden names beside their final path,
// ".<name>.partial-<process id>-<tag>". The process id lets a later run tell a file whose writer was
// killed outright (and could not clean up) from one still being written.
#include <filesystem>
#include <string>

namespace facereel {

// Ensures: the hidden partial-file name for `target` (in target's folder) with the calling process's
// id and `tag`; a long file name is shortened so that the partial name still fits the file system.
std::filesystem::path PartialFilePath(const std::filesystem::path& target, unsigned tag);

// Removes the partial files in `folder` that belong to processes that no longer exist and to this
// user. Files of running processes and anything not named as above are left alone. Never throws.
void RemoveStalePartialFiles(const std::filesystem::path& folder);

// Files that must not outlive an interrupted run. The signal handler calls RemoveAll, which only
// unlinks: it is safe in a signal handler. Holds up to 16 files at once; more are not registered.
class InterruptCleanup {
 public:
  // Registers `path` for as long as the guard lives (moving it moves the registration).
  class Guard {
   public:
    Guard() = default;
    explicit Guard(const std::string& path);
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    int slot_ = -1;
  };

  // Unlinks every registered file; async-signal-safe.
  static void RemoveAll() noexcept;
};

}  // namespace facereel
