#pragma once
// Where a render may put its file. The output names a folder to leave the recording in, a new file,
// or an existing regular file that the user agreed to replace; never a device, FIFO, socket or
// symbolic link, and never one of the session's own inputs.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace facereel {

enum class Overwrite {
  Ask,     // ask on a terminal; off a terminal, refuse
  Always,  // -y
  Never,   // -n
};

struct NamedInput {
  std::string what;  // "template video", "photo", ...
  std::string path;  // empty: not given
};

struct OutputPlan {
  bool intoFolder = false;       // the output is a folder: the recording keeps its own name there
  bool replaceExisting = false;  // the output is an existing regular file the user let us replace
};

// Asks the user whether `path` may be replaced; true for yes.
using OverwriteQuestion = std::function<bool(const std::string& path)>;

// Requires a non-empty output. Ensures: the plan, or the problem in one line (the output's folder is
// missing or not writable, its name is too long for the file system, it is not a regular file, it is
// one of `inputs`, or it exists and may not be replaced). `ask` is called only for Overwrite::Ask on
// an existing file.
struct OutputCheck {
  std::optional<OutputPlan> plan;
  std::string problem;
};
OutputCheck CheckOutputPath(const std::string& output, const std::vector<NamedInput>& inputs,
                            Overwrite overwrite, const OverwriteQuestion& ask);

// The question on the terminal, when stdin and stderr are terminals; otherwise no (never replaced).
bool AskOnTerminal(const std::string& path);

// Moves the finished recording to `output` as the plan allows: over an existing regular file only when
// plan.replaceExisting, and never over anything else that appeared there meanwhile. Returns the
// problem in one line, or nothing; the recording stays where it was on failure.
std::optional<std::string> MoveRecording(const std::filesystem::path& recording,
                                         const std::filesystem::path& output, const OutputPlan& plan);

}  // namespace facereel
