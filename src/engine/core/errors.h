#pragma once
// Error types shared by every layer. Helpers that get malformed geometry or bad arguments raise an
// ArgumentException carrying a fixed English message and the name of the offending argument.
#include <stdexcept>
#include <string>

namespace facereel::engine {

class ArgumentException : public std::invalid_argument {
 public:
  explicit ArgumentException(const std::string& message, std::string paramName = {})
      : std::invalid_argument(message), paramName_(std::move(paramName)) {}
  const std::string& paramName() const { return paramName_; }

 private:
  std::string paramName_;
};

// An absent value where one is required; the message is the argument's name.
class ArgumentNullException : public ArgumentException {
 public:
  explicit ArgumentNullException(const std::string& paramName) : ArgumentException(paramName, paramName) {}
};

// A call into the host failed: unknown class or method, or the host itself threw.
class HostException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace facereel::engine
