/*
 * Names unfinished recordings after the process writing them and removes those left behind.
 * RemoveStalePartialFiles reads the process id back from each name and deletes the file if that
 * process has ended. InterruptCleanup covers the running process: a Guard claims one of 16 fixed
 * slots and copies its path there, so that RemoveAll needs no lock or allocation.
 */
#include "recording/mp4_output/partial_files.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace facereel {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarker = ".partial-";
// Room for the dot, the marker, a process id, a dash and the tag within a 255-byte name.
constexpr size_t kLongestKeptName = 200;

// The process id in a partial-file name, or 0 when the name is not one.
pid_t WriterOf(const std::string& name) {
  if (name.empty() || name[0] != '.') return 0;
  // The last marker counts, since the target's own name may contain one.
  // ".clip.mp4.partial-4242-0000002a" gives 4242.
  const size_t marker = name.rfind(kMarker);
  if (marker == std::string::npos) return 0;
  const char* first = name.data() + marker + kMarker.size();
  const char* last = name.data() + name.size();
  long pid = 0;
  const auto [end, error] = std::from_chars(first, last, pid);
  if (error != std::errc() || end == last || *end != '-' || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

bool ProcessEnded(pid_t pid) {
  // Signal 0 is not delivered, only checked. A process of another user fails with EPERM and still
  // exists, so only ESRCH counts as ended.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// kFilling reserves a slot while its path is being copied, so RemoveAll cannot unlink a
// half-written name.
enum SlotState : int { kFree, kFilling, kArmed };
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX]{};
};
std::array<Slot, 16> slots;

}  // namespace

fs::path PartialFilePath(const fs::path& target, unsigned tag) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string name(".");
  name.append(target.filename().string().substr(0, kLongestKeptName));
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, "%.*s%ld-%08x", static_cast<int>(kMarker.size()), kMarker.data(),
                static_cast<long>(::getpid()), tag);
  name.append(suffix);
  return folder / name;
}

void RemoveStalePartialFiles(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const pid_t writer = WriterOf(it->path().filename().string());
    if (writer == 0 || writer == ::getpid() || !ProcessEnded(writer)) continue;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is never taken for a regular file.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlink(it->path().c_str());
  }
}

InterruptCleanup::Guard::Guard(const std::string& path) {
  // A path too long for a slot, like one that finds all slots taken, leaves slot_ at -1: nothing
  // is registered and no error is raised.
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    // Arming comes last, once the path and its terminating zero are in place.
    slots[i].state.store(kArmed);
    slot_ = i;
    return;
  }
}

InterruptCleanup::Guard::Guard(Guard&& other) noexcept : slot_(other.slot_) {
  other.slot_ = -1;
}

InterruptCleanup::Guard& InterruptCleanup::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    this->~Guard();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

InterruptCleanup::Guard::~Guard() {
  if (slot_ >= 0) slots[slot_].state.store(kFree);
  slot_ = -1;
}

void InterruptCleanup::RemoveAll() noexcept {
  for (auto& slot : slots)
    if (slot.state.load() == kArmed) ::unlink(slot.path);
}

}  // namespace facereel
