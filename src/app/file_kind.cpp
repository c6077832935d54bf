/*
 * Sorts what a path leads to into regular files and everything else, and words the refusal. Both
 * checks use stat, which follows links, so a link is judged by its target, and both return nullopt
 * when the path passes.
 */
#include "app/file_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace facereel {

namespace {

std::string Named(const std::string& what, const std::string& path) {
  return "the " + what + " '" + path + "'";
}

}  // namespace

const char* KindOf(mode_t mode) {
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

std::optional<std::string> CheckFileToRead(const std::string& path, const std::string& what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Named(what, path) + " is not a readable file";
  if (!S_ISREG(st.st_mode)) return Named(what, path) + " is " + KindOf(st.st_mode) + ", not a file to read";
  if (::access(path.c_str(), R_OK) != 0) return Named(what, path) + " is not a readable file";
  return std::nullopt;
}

std::optional<std::string> CheckFileToWrite(const std::string& path, const std::string& what) {
  struct stat st {};
  // Any stat failure counts as a new name, so a path whose parent folder is missing passes here
  // too.
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
  return Named(what, path) + " is " + KindOf(st.st_mode) + ", not a file to write";
}

}  // namespace facereel
