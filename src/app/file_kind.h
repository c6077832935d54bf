#pragma once
// The one check every file the program opens by a name the user gave goes through: only regular
// files are read or written. Opening a FIFO blocks until its other end opens, a device reads or takes
// bytes for good, and a folder fails with a library's own text, so each of these is refused by name.
//
//   if (auto problem = CheckFileToRead(path, "settings file")) return *problem;
//   // "the settings file 'x' is a FIFO, not a file to read"
#include <sys/types.h>

#include <optional>
#include <string>

namespace facereel {

// "a FIFO", "a device", "a socket", "a folder" or "not a regular file".
const char* KindOf(mode_t mode);

// The problem in one line when `path` is missing, is no regular file (after links) or cannot be
// opened for reading; nothing when it can be read.
std::optional<std::string> CheckFileToRead(const std::string& path, const std::string& what);

// The problem in one line when `path` exists and is no regular file (after links); a new name or an
// existing regular file passes.
std::optional<std::string> CheckFileToWrite(const std::string& path, const std::string& what);

}  // namespace facereel
