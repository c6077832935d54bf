#pragma once
// The API's errors: one JSON shape, {"error": {"code", "message"[, "field"]}}, with its HTTP status.
#include <nlohmann/json.hpp>
#include <string>

namespace facereel::service {

struct ApiError {
  int status = 400;
  std::string code;     // a word for programs: "bad_field", "unsupported_media", "queue_full", ...
  std::string message;  // one line for people
  std::string field;    // the form field or header at fault; empty when none

  nlohmann::json ToJson() const;
};

}  // namespace facereel::service
