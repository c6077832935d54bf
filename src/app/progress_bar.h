#pragma once
// Progress on stderr: a bar redrawn in place on a terminal, a plain line every tenth otherwise.
#include <string>

namespace facereel {

class ProgressBar {
 public:
  ProgressBar(std::string label, bool enabled);
  ~ProgressBar();
  void Update(double fraction);
  void Finish();

 private:
  std::string label_;
  bool enabled_;
  bool terminal_;
  int lastShown_ = -1;
  bool finished_ = false;
};

}  // namespace facereel
