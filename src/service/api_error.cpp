/*
 * Builds the response body; `status` stays out and `field` appears only when set.
 */
#include "service/api_error.h"

namespace facereel::service {

nlohmann::json ApiError::ToJson() const {
  nlohmann::json error = {{"code", code}, {"message", message}};
  if (!field.empty()) error["field"] = field;
  return {{"error", error}};
}

}  // namespace facereel::service
