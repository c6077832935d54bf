#pragma once
#include <string>

namespace facereel {

// What `facereel --version` prints: facereel's version, then the libraries in use, one per line.
std::string VersionText();

}  // namespace facereel
