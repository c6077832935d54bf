/*
 * Decides before a render whether its output path can be used, and puts the finished recording
 * there afterwards. CheckOutputPath looks at what the path names now and gives back either an
 * OutputPlan or a one-line problem. MoveRecording later takes that plan, since replaceExisting
 * selects between a rename that may overwrite and one that must not. The session runs between the
 * two calls, so the move tests the destination again instead of relying on the earlier look.
 */
#include "app/output_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "app/file_kind.h"

namespace facereel {
namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// Compares device and inode, not text, so another spelling of the path, a hard link or a symbolic
// link to the same file all match. An input with an empty path, or one that cannot be examined,
// matches nothing.
bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b {};
  return !path.empty() && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<std::string> CheckFolder(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "the output folder " + Quoted(folder.string()) + " does not exist";
  // Creating or renaming an entry needs both write and search permission on the folder; the
  // permissions of an existing output file do not decide it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "the output folder " + Quoted(folder.string()) + " is not writable";
  return std::nullopt;
}

// The file system's own limits on the name and the whole path, so that a render is not wasted on a
// name that cannot be created at its end.
std::optional<std::string> CheckNameLength(const fs::path& folder, const fs::path& name,
                                           const fs::path& whole) {
  // pathconf gives -1 when there is no limit or the folder cannot be queried; the tests for > 0
  // then skip that check.
  const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const long pathMax = ::pathconf(folder.c_str(), _PC_PATH_MAX);
  // The limits count bytes, not characters, so a name in UTF-8 can reach them with fewer letters.
  const size_t nameLength = name.string().size();
  if (nameMax > 0 && nameLength > static_cast<size_t>(nameMax))
    return "the output name is too long for the file system (" + std::to_string(nameLength) +
           " bytes, at most " + std::to_string(nameMax) + ")";
  // The path limit includes the terminating null, hence >= here and the minus one in the message:
  // with a limit of 4096, a path of 4095 bytes passes and one of 4096 is refused.
  if (pathMax > 0 && whole.string().size() >= static_cast<size_t>(pathMax))
    return "the output path is too long for the file system (at most " + std::to_string(pathMax - 1) +
           " bytes)";
  return std::nullopt;
}

OutputCheck Refuse(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

OutputCheck CheckExistingFile(const std::string& output, const struct stat& st,
                              const std::vector<NamedInput>& inputs, Overwrite overwrite,
                              const OverwriteQuestion& ask) {
  // Runs before the overwrite mode is looked at, so even Overwrite::Always cannot replace one of
  // the session's own inputs.
  for (const auto& input : inputs)
    if (SameFile(st, input.path))
      return Refuse("the output " + Quoted(output) + " is the " + input.what + "; give another name");
  // Made absolute first because a bare name such as "out.mp4" has an empty parent path, which
  // would fail the folder check.
  if (auto problem = CheckFolder(fs::absolute(output).parent_path())) return Refuse(*problem);
  // The question comes last, so the user is not asked about a file that would be refused anyway.
  // An empty `ask` counts as no.
  const bool replace = overwrite == Overwrite::Always || (overwrite == Overwrite::Ask && ask && ask(output));
  if (!replace)
    return Refuse(Quoted(output) + " already exists; not replaced" +
                  (overwrite == Overwrite::Never ? " (-n)" : " (-y replaces it)"));
  return {OutputPlan{false, true}, {}};
}

}  // namespace

OutputCheck CheckOutputPath(const std::string& output, const std::vector<NamedInput>& inputs,
                            Overwrite overwrite, const OverwriteQuestion& ask) {
  struct stat st {};
  // lstat looks at the link itself, which lets links be told apart from the files they lead to.
  if (::lstat(output.c_str(), &st) == 0) {
    struct stat target {};
    // A folder, or a link to one: the recording goes in under its own new name.
    if (S_ISDIR(st.st_mode) ||
        (S_ISLNK(st.st_mode) && ::stat(output.c_str(), &target) == 0 && S_ISDIR(target.st_mode))) {
      // No name length is checked here, because the recording's own name is not known to this
      // function.
      if (auto problem = CheckFolder(output)) return Refuse(*problem);
      return {OutputPlan{true, false}, {}};
    }
    // Links to folders have returned above, so this catches links to files and dangling ones, for
    // which stat failed.
    if (S_ISLNK(st.st_mode))
      return Refuse("the output " + Quoted(output) +
                    " is a symbolic link; give the file itself or a new name");
    if (!S_ISREG(st.st_mode))
      return Refuse("the output " + Quoted(output) + " is " + KindOf(st.st_mode) +
                    ", not a file to write; give a new name");
    return CheckExistingFile(output, st, inputs, overwrite, ask);
  }
  // Saved at once, since the calls that follow may change errno.
  const int error = errno;
  const fs::path whole = fs::absolute(output);
  if (error == ENAMETOOLONG) {
    // lstat has already refused the path; this only finds out which limit was passed, to word the
    // problem. When neither test explains it, for instance because a parent folder's name is too
    // long, the general message below is used.
    if (auto problem = CheckNameLength(whole.parent_path(), whole.filename(), whole)) return Refuse(*problem);
    return Refuse("the output path is too long for the file system");
  }
  // ENOENT is the one error that can mean a new file; it also covers a missing parent folder,
  // which the next check reports.
  if (error != ENOENT) return Refuse("cannot use the output " + Quoted(output) + ": " + std::strerror(error));
  if (auto problem = CheckFolder(whole.parent_path())) return Refuse(*problem);
  if (auto problem = CheckNameLength(whole.parent_path(), whole.filename(), whole)) return Refuse(*problem);
  return {OutputPlan{false, false}, {}};
}

bool AskOnTerminal(const std::string& path) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) return false;
  std::cerr << "File '" << path << "' already exists. Overwrite? [y/N] " << std::flush;
  std::string answer;
  // End of input counts as no, as does an empty line; otherwise the first character alone decides,
  // so "yes" is accepted and " y" is not.
  if (!std::getline(std::cin, answer)) return false;
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

std::optional<std::string> MoveRecording(const fs::path& recording, const fs::path& output,
                                         const OutputPlan& plan) {
  const std::string failed = "cannot move the recording to " + output.string() + ": ";
  if (plan.replaceExisting) {
    // Checked again: the file may have been swapped for a link or a device while the session ran.
    struct stat st {};
    if (::lstat(output.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return failed + "it is no longer a regular file";
    // rename swaps the name in one step, so the old file stays whole until the recording takes its
    // place. If the old file has vanished meanwhile, the rename simply creates the name.
    if (::rename(recording.c_str(), output.c_str()) != 0) return failed + std::strerror(errno);
    return std::nullopt;
  }
  // The kernel tests for the name and renames in one operation, so a file created at the last
  // moment is not overwritten.
  if (::renameat2(AT_FDCWD, recording.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0)
    return std::nullopt;
  int error = errno;
  // Other errors, such as EXDEV for a destination on another file system, are reported without
  // trying the link.
  if (error == EINVAL || error == ENOSYS) {
    // A file system without no-replace renames: a hard link refuses an existing name just as well.
    if (::link(recording.c_str(), output.c_str()) == 0) {
      ::unlink(recording.c_str());
      return std::nullopt;
    }
    // The link's own error replaces the first one, so an existing name found by link reaches the
    // EEXIST message below too.
    error = errno;
  }
  if (error == EEXIST) return failed + "a file of that name appeared while the session ran";
  return failed + std::strerror(error);
}

}  // namespace facereel
